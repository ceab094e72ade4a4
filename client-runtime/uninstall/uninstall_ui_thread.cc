/*
 * Runs the progress dialog on its own thread and steers it only through posted WM_COMMAND
 * messages, so a caller of Advance or Finished does not wait for the bar to redraw. Open stores
 * the title and starts the thread; InitInstance then runs the modal dialog there, and OnInitDialog
 * publishes the window handle that Post reads. The two threads share that handle and the closing
 * flag, both atomic.
 */
#include "client-runtime/uninstall/uninstall_ui_thread.h"

#include <commctrl.h>

#include "client-runtime/resources/resource_ids.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

constexpr int kBarMaximum = 100;
constexpr DWORD kCloseWaitMs = 5000;

}  // namespace

CUninstallUIThread::~CUninstallUIThread() { Close(); }

bool CUninstallUIThread::Open(const std::string& title) {
  title_ = title;
  return Start();
}

void CUninstallUIThread::Advance() { Post(ID_UNINSTALL_ADVANCE); }

void CUninstallUIThread::Finished() { Post(ID_UNINSTALL_FINISHED); }

void CUninstallUIThread::Close() {
  // Set before Post reads the handle, while OnInitDialog stores the handle before it reads this
  // flag. Whichever thread comes second sees the other's store, so a close cannot fall between the
  // two.
  closing_ = true;
  Post(IDCANCEL);
  Wait(kCloseWaitMs);
}

void CUninstallUIThread::Post(WORD command) const {
  if (const HWND window = window_.load()) ::PostMessageA(window, WM_COMMAND, command, 0);
}

bool CUninstallUIThread::InitInstance() {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  ProgressDialog dialog(this);
  dialog.DoModal(nullptr);
  window_ = nullptr;
  return false;
}

CUninstallUIThread::ProgressDialog::ProgressDialog(CUninstallUIThread* owner)
    : fw::Dialog(IDD_UNINSTALL_PROGRESS), owner_(owner) {}

BOOL CUninstallUIThread::ProgressDialog::OnInitDialog() {
  ::SetWindowTextA(hwnd(), fw::LoadResourceString(IDS_UNINSTALL_CAPTION).c_str());
  ::SetDlgItemTextA(hwnd(), IDC_UNINSTALL_TITLE, owner_->title_.c_str());
  ::SendDlgItemMessageA(hwnd(), IDC_UNINSTALL_BAR, PBM_SETRANGE32, 0, kBarMaximum);
  ::SendDlgItemMessageA(hwnd(), IDC_UNINSTALL_BAR, PBM_SETPOS, 0, 0);
  owner_->window_ = hwnd();
  // A modal dialog shows itself only once its queue runs empty, which the
  // stream of advances never lets happen.
  ::ShowWindow(hwnd(), SW_SHOWNORMAL);
  // A close that came before the window existed.
  if (owner_->closing_) End(IDCANCEL);
  return TRUE;
}

void CUninstallUIThread::ProgressDialog::OnCommand(WORD id, WORD) {
  const HWND bar = ::GetDlgItem(hwnd(), IDC_UNINSTALL_BAR);
  switch (id) {
    case ID_UNINSTALL_ADVANCE: {
      int position = static_cast<int>(::SendMessageA(bar, PBM_GETPOS, 0, 0)) + 1;
      // The 101st advance computes 101 and restarts the bar at 1, so a run of more than 100 steps
      // keeps moving.
      if (position > kBarMaximum) position = 1;
      ::SendMessageA(bar, PBM_SETPOS, position, 0);
      break;
    }
    case ID_UNINSTALL_FINISHED:
      // Leaves the position: the bar shows how far the run got.
      ::SendMessageA(bar, PBM_SETRANGE32, 0, kBarMaximum);
      break;
    case IDCANCEL:
      // Cleared before the dialog ends, so later posts find null and are dropped.
      owner_->window_ = nullptr;
      End(IDCANCEL);
      break;
    default:
      break;
  }
}

}  // namespace wexlor
