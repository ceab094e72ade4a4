// Answering message boxes as a user pressing Enter would, so that a page or
// a script run under the virtual display never waits on one.
#pragma once

#include <windows.h>

#include <functional>
#include <set>
#include <string>

namespace page_host {

// Which windows count: `process` 0 means any process, `caption` empty any
// caption.
struct MessageBoxFilter {
  DWORD process = 0;
  std::string caption;
};

// Answers each visible message box that the filter admits, once, after
// passing its caption and text (its lines joined by blanks) to `report`. A
// message box is a dialog with a button and without a progress bar (the
// control's other dialogs have a bar or no button). Boxes are remembered
// rather than hidden: a dialog's loop shows its window again when its queue
// first goes empty.
class MessageBoxAnswerer {
 public:
  using Report = std::function<void(const std::string& caption, const std::string& text)>;

  explicit MessageBoxAnswerer(MessageBoxFilter filter) : filter_(std::move(filter)) {}

  // Answers the boxes that wait now; returns how many.
  int AnswerWaiting(const Report& report);

 private:
  static BOOL CALLBACK AnswerIfNew(HWND window, LPARAM self_address);

  const MessageBoxFilter filter_;
  std::set<HWND> answered_;
  const Report* report_ = nullptr;
  int answered_now_ = 0;
};

}  // namespace page_host
