/*
 * Ties each dialog window to its C++ object: Procedure receives the object through the creation
 * parameter, stores it in DWLP_USER and passes messages to Handle, which sorts them to the virtual
 * handlers. End closes the window in the way that modal_ records. The window's last message
 * unlinks the two again, so hwnd_ is non-null just while a window exists.
 */
#include "framework/dialog.h"

#include <utility>

#include "framework/module.h"
#include "framework/test_seam.h"

namespace fw {
namespace {

TestSeam<DialogAnswer>& Answer() {
  static TestSeam<DialogAnswer> answer;
  return answer;
}

DialogAnswer CurrentAnswer() { return Answer().Get(); }

// Posted to a dialog after its initialisation when a test answers it.
UINT AnswerMessage() {
  static const UINT message = ::RegisterWindowMessageA("fw.Dialog.TestAnswer");
  return message;
}

}  // namespace

void SetDialogAnswerForTesting(DialogAnswer answer) { Answer().Set(std::move(answer)); }

Dialog::~Dialog() {
  // The derived part is already gone here, so messages sent during this destruction reach only
  // Dialog's own handlers.
  if (hwnd_ && !modal_) ::DestroyWindow(hwnd_);
}

INT_PTR Dialog::DoModal(HWND owner) {
  // Set before the window exists, because OnInitDialog may already call End, which chooses by it.
  modal_ = true;
  return ::DialogBoxParamA(Module::resource_handle(), MAKEINTRESOURCEA(template_id_), owner,
                           &Dialog::Procedure, reinterpret_cast<LPARAM>(this));
}

bool Dialog::Create(HWND owner) {
  modal_ = false;
  return ::CreateDialogParamA(Module::resource_handle(), MAKEINTRESOURCEA(template_id_), owner,
                              &Dialog::Procedure, reinterpret_cast<LPARAM>(this)) != nullptr;
}

void Dialog::End(INT_PTR result) {
  if (!hwnd_) return;
  if (modal_) {
    ::EndDialog(hwnd_, result);
  } else {
    ::DestroyWindow(hwnd_);
  }
}

void Dialog::OnCommand(WORD id, WORD) {
  if (id == IDOK || id == IDCANCEL) End(id);
}

bool Dialog::OnMessage(UINT, WPARAM, LPARAM, INT_PTR*) { return false; }

INT_PTR CALLBACK Dialog::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Dialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lparam);
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrA(hwnd, DWLP_USER, lparam);
  } else {
    self = reinterpret_cast<Dialog*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
  }
  // Messages sent ahead of WM_INITDIALOG find no object yet and get the default handling.
  if (!self) return FALSE;
  const INT_PTR answer = self->Handle(message, wparam, lparam);
  // Handle must not delete the object, even on this last message: it is still written to here.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrA(hwnd, DWLP_USER, 0);
    self->hwnd_ = nullptr;
  }
  return answer;
}

INT_PTR Dialog::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    const BOOL focus = OnInitDialog();
    if (CurrentAnswer()) ::PostMessageA(hwnd_, AnswerMessage(), 0, 0);
    return focus;
  }
  if (message == AnswerMessage()) {
    const DialogAnswer answer = CurrentAnswer();
    // The seam may have been emptied between posting and arrival; the dialog then stays open.
    if (answer) {
      const INT_PTR result = answer(template_id_, hwnd_);
      if (result != kDialogRunsOn) End(result);
    }
    return TRUE;
  }
  if (message == WM_COMMAND) {
    OnCommand(LOWORD(wparam), HIWORD(wparam));
    return TRUE;
  }
  INT_PTR answer = FALSE;
  return OnMessage(message, wparam, lparam, &answer) ? answer : FALSE;
}

}  // namespace fw
