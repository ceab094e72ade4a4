// Modal and modeless dialogs from templates of the resource handle (the
// language module), with one seam so that tests answer instead of a user.
#pragma once

#include <windows.h>

#include <functional>

namespace fw {

// A dialog made from template `template_id` of Module::resource_handle().
// Derived classes handle its messages; the object must outlive the window.
class Dialog {
 public:
  explicit Dialog(int template_id) : template_id_(template_id) {}
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog modally (no owner when `owner` is null) and returns the
  // value it ended with, or -1 when it could not be created.
  INT_PTR DoModal(HWND owner);

  // Creates the dialog modeless; the caller's message loop must pass its
  // messages through IsDialogMessage. False when it could not be created.
  bool Create(HWND owner);

  // Ends a modal dialog with `result` (EndDialog); destroys a modeless one.
  void End(INT_PTR result);

  // The window, null before it exists and after it was destroyed.
  HWND hwnd() const { return hwnd_; }

 protected:
  // WM_INITDIALOG; the return value is the dialog procedure's.
  virtual BOOL OnInitDialog() { return TRUE; }
  // WM_COMMAND; the default ends the dialog with IDOK and IDCANCEL.
  virtual void OnCommand(WORD id, WORD code);
  // Any other message; true when handled (`*answer` is then the result).
  virtual bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* answer);

 private:
  static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);

  const int template_id_;
  HWND hwnd_ = nullptr;
  bool modal_ = false;
};

// Tests only: once a dialog has initialised, `answer` is called with its
// template id and window (its controls can be read there); the dialog then
// ends with the returned value, or runs on when that is kDialogRunsOn. An
// empty answer restores the user's part.
inline constexpr INT_PTR kDialogRunsOn = -2;
using DialogAnswer = std::function<INT_PTR(int template_id, HWND dialog)>;
void SetDialogAnswerForTesting(DialogAnswer answer);

}  // namespace fw
