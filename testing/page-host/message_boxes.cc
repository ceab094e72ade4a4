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
    if (!line.empty()) parts->text += (parts->text.empty() ? "" : " ") + line;
  }
  return TRUE;
}

struct Search {
  const MessageBoxFilter& filter;
  const std::function<void(const std::string&, const std::string&)>& report;
  int answered = 0;
};

BOOL CALLBACK AnswerIfMessageBox(HWND window, LPARAM search_address) {
  auto* search = reinterpret_cast<Search*>(search_address);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if ((search->filter.process && process != search->filter.process) ||
      !::IsWindowVisible(window) || ClassOf(window) != kDialogClass) {
    return TRUE;
  }
  const std::string caption = TextOf(window);
  if (!search->filter.caption.empty() && caption != search->filter.caption) return TRUE;
  BoxParts parts;
  ::EnumChildWindows(window, &CollectPart, reinterpret_cast<LPARAM>(&parts));
  if (!parts.button || parts.bar) return TRUE;
  search->report(caption, parts.text);
  const LRESULT default_id = ::SendMessageA(window, DM_GETDEFID, 0, 0);
  const WPARAM id = HIWORD(default_id) == DC_HASDEFID ? LOWORD(default_id) : IDOK;
  ::ShowWindow(window, SW_HIDE);
  ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  ++search->answered;
  return TRUE;
}

}  // namespace

int AnswerMessageBoxes(const MessageBoxFilter& filter,
                       const std::function<void(const std::string&, const std::string&)>& report) {
  Search search{filter, report};
  ::EnumWindows(&AnswerIfMessageBox, reinterpret_cast<LPARAM>(&search));
  return search.answered;
}

}  // namespace page_host
