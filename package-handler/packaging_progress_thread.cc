/*
 * Runs a modal progress dialog on its own thread, so the window stays responsive while the
 * packaging thread works. The worker stores the latest text and counts under a mutex and posts a
 * message; the dialog thread then copies them into its controls. The expected order is start, wait
 * for the window, update, close.
 */
#include "package-handler/packaging_progress_thread.h"

#include <commctrl.h>

#include "framework/private_messages.h"
#include "package-handler/resources/resource_ids.h"

namespace tarvik {

CPackagingProgressThread::ProgressDialog::ProgressDialog(CPackagingProgressThread* owner)
    : fw::Dialog(IDD_PACKAGING_PROGRESS), owner_(owner) {}

BOOL CPackagingProgressThread::ProgressDialog::OnInitDialog() {
  ::SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Stored before the event is set, so a woken waiter finds the handle. It also precedes the check
  // of close_requested_, while Close sets that flag before it looks for the window: whichever side
  // comes second sees the other, and no close is lost.
  owner_->window_.store(hwnd());
  ::SetEvent(owner_->window_ready_.get());
  // A close asked for before the window existed found nothing to post to.
  if (owner_->close_requested_.load()) End(IDCANCEL);
  return TRUE;
}

bool CPackagingProgressThread::ProgressDialog::OnMessage(UINT message, WPARAM, LPARAM,
                                                         INT_PTR* answer) {
  if (message == WM_DESTROY) owner_->window_.store(nullptr);
  if (message != fw::kPackagingUpdateMessage) return false;
  owner_->ShowProgress(hwnd());
  *answer = TRUE;
  return true;
}

bool CPackagingProgressThread::InitInstance() {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  ProgressDialog dialog(this);
  dialog.DoModal(nullptr);
  window_.store(nullptr);
  // Also when the dialog could not be made.
  ::SetEvent(window_ready_.get());
  return false;
}

bool CPackagingProgressThread::WaitForWindow() {
  // The wait needs no timeout because InitInstance sets the event even when no dialog appeared;
  // the result then is false.
  if (window_ready_ && running()) ::WaitForSingleObject(window_ready_.get(), INFINITE);
  return window() != nullptr;
}

void CPackagingProgressThread::ShowProgress(HWND dialog) {
  std::string text;
  int position, total;
  {
    // The lock covers just the copying, so the worker is not held up while the controls are
    // redrawn.
    std::lock_guard<std::mutex> lock(progress_mutex_);
    text = text_;
    position = position_;
    total = total_;
  }
  ::SetDlgItemTextA(dialog, IDC_PACKAGING_TEXT, text.c_str());
  const HWND bar = ::GetDlgItem(dialog, IDC_PACKAGING_BAR);
  ::SendMessageA(bar, PBM_SETRANGE32, 0, total);
  ::SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void CPackagingProgressThread::Update(const std::string& text, int position, int total) {
  {
    std::lock_guard<std::mutex> lock(progress_mutex_);
    text_ = text.substr(0, kMaxTextLength);
    position_ = position;
    total_ = total;
  }
  // The message carries no data. If updates 3, 4 and 5 queue up, each may draw 5, the newest
  // state.
  if (const HWND w = window()) ::PostMessageA(w, fw::kPackagingUpdateMessage, 0, 0);
}

void CPackagingProgressThread::Hide() {
  if (const HWND w = window()) ::ShowWindowAsync(w, SW_HIDE);
}

void CPackagingProgressThread::Show() {
  if (const HWND w = window()) ::ShowWindowAsync(w, SW_SHOW);
}

void CPackagingProgressThread::Close(DWORD timeout_ms) {
  close_requested_.store(true);
  if (const HWND w = window()) ::PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
  // The timeout does not limit the call: if it passes, a second wait runs until the thread ends,
  // because the caller destroys this object next and the thread still uses its members.
  if (!Wait(timeout_ms)) Wait(INFINITE);
}

}  // namespace tarvik
