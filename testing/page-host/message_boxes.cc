/*
 * Finds message boxes by enumerating the top-level windows and presses the default button of each
 * new one. AnswerWaiting lends its report and a counter to the enumeration callback through
 * members, and the callback applies the filter, gathers the parts of the dialog and posts the
 * answer. Handles already answered stay in a set across calls, so polling repeatedly answers a box
 * once.
 */
#include "testing/page-host/message_boxes.h"

#include <commctrl.h>

namespace page_host {
namespace {

constexpr char kDialogClass[] = "#32770";

std::string ClassOf(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof(name));
  return name;
}

std::string TextOf(HWND window) {
  char text[4096] = {};
  ::GetWindowTextA(window, text, sizeof(text));
  return text;
}

struct BoxParts {
  bool button = false;
  bool bar = false;
  std::string text;
};

BOOL CALLBACK CollectPart(HWND child, LPARAM parts_address) {
  auto* parts = reinterpret_cast<BoxParts*>(parts_address);
  const std::string name = ClassOf(child);
  if (lstrcmpiA(name.c_str(), "Button") == 0) parts->button = true;
  if (lstrcmpiA(name.c_str(), PROGRESS_CLASSA) == 0) parts->bar = true;
  if (lstrcmpiA(name.c_str(), "Static") == 0) {
    std::string line = TextOf(child);
    for (char& c : line) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    // Labels are joined by one blank, but "\r\n" inside a label becomes two: "Save?" and "a\r\nb"
    // give "Save? a  b".
    if (!line.empty()) parts->text += (parts->text.empty() ? "" : " ") + line;
  }
  return TRUE;
}

}  // namespace

BOOL CALLBACK MessageBoxAnswerer::AnswerIfNew(HWND window, LPARAM self_address) {
  auto* self = reinterpret_cast<MessageBoxAnswerer*>(self_address);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if ((self->filter_.process && process != self->filter_.process) || !::IsWindowVisible(window) ||
      ClassOf(window) != kDialogClass || self->answered_.count(window)) {
    return TRUE;
  }
  const std::string caption = TextOf(window);
  if (!self->filter_.caption.empty() && caption != self->filter_.caption) return TRUE;
  BoxParts parts;
  ::EnumChildWindows(window, &CollectPart, reinterpret_cast<LPARAM>(&parts));
  // A dialog turned down here is not remembered, so a later pass looks at it again, for instance
  // once its button exists.
  if (!parts.button || parts.bar) return TRUE;
  // Recorded before the answer is posted, because the box may still be on screen at the next pass.
  self->answered_.insert(window);
  (*self->report_)(caption, parts.text);
  const LRESULT default_id = ::SendMessageA(window, DM_GETDEFID, 0, 0);
  // The high word tells whether the low word holds a default button's id; without one, IDOK is
  // used. The command is posted, so the enumeration goes on without waiting for the dialog to
  // handle it.
  const WPARAM id = HIWORD(default_id) == DC_HASDEFID ? LOWORD(default_id) : IDOK;
  ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  ++self->answered_now_;
  return TRUE;
}

int MessageBoxAnswerer::AnswerWaiting(const Report& report) {
  // Borrowed only while EnumWindows runs, which calls back before it returns.
  report_ = &report;
  answered_now_ = 0;
  ::EnumWindows(&AnswerIfNew, reinterpret_cast<LPARAM>(this));
  report_ = nullptr;
  return answered_now_;
}

}  // namespace page_host
