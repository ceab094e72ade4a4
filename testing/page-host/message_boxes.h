// Answering message boxes as a user pressing Enter would, so that a page or
// a script run under the virtual display never waits on one.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace page_host {

// Which windows count: `process` 0 means any process, `caption` empty any
// caption.
struct MessageBoxFilter {
  DWORD process = 0;
  std::string caption;
};

// Answers each visible message box that the filter admits, after passing its
// caption and text (its lines joined by blanks) to `report`; returns how many
// it answered. A message box is a dialog with a button and without a
// progress bar (the control's other dialogs have a bar or no button). An
// answered box is hidden at once, so a second call does not answer it again.
int AnswerMessageBoxes(const MessageBoxFilter& filter,
                       const std::function<void(const std::string& caption, const std::string& text)>& report);

}  // namespace page_host
