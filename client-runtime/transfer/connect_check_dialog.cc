/*
 * Runs CheckConnection on a worker thread behind a modal dialog. Run shows the dialog,
 * OnInitDialog starts the worker, and the worker stores its result in alive_ before it posts the
 * IDOK that closes the dialog.
 */
#include "client-runtime/transfer/connect_check_dialog.h"

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/connection_check.h"
#include "framework/strings.h"

namespace wexlor {

CConnectCheckDlg::CConnectCheckDlg(const std::string& url, const std::string& caption)
    : fw::Dialog(IDD_CONNECT_CHECK),
      url_(url),
      caption_(caption.empty() ? fw::LoadResourceString(IDS_CONNECT_CHECK_CAPTION) : caption),
      message_(fw::LoadResourceString(IDS_CONNECT_CHECK_MESSAGE) + "\n\n" + url) {}

CConnectCheckDlg::~CConnectCheckDlg() {
  // The worker uses this object through a raw pointer, so it must end before the members are
  // destroyed.
  if (worker_) ::WaitForSingleObject(worker_.get(), INFINITE);
}

bool CConnectCheckDlg::Run() {
  DoModal(nullptr);
  // The worker posts IDOK before it returns, so its thread may still be running when DoModal comes
  // back.
  if (worker_) ::WaitForSingleObject(worker_.get(), INFINITE);
  return alive_;
}

BOOL CConnectCheckDlg::OnInitDialog() {
  ::SetWindowTextA(hwnd(), caption_.c_str());
  ::SetDlgItemTextA(hwnd(), IDC_CONNECT_CHECK_TEXT, message_.c_str());
  worker_.reset(::CreateThread(nullptr, 0, &CConnectCheckDlg::CheckMain, this, 0, nullptr));
  // Without a worker nobody would post IDOK; the dialog closes at once and alive_ stays false.
  if (!worker_) End(IDOK);
  return TRUE;
}

void CConnectCheckDlg::OnCommand(WORD id, WORD code) {
  if (id == IDCANCEL) return;  // only the worker's IDOK closes it
  fw::Dialog::OnCommand(id, code);
}

DWORD WINAPI CConnectCheckDlg::CheckMain(void* self) {
  auto* dialog = static_cast<CConnectCheckDlg*>(self);
  dialog->alive_ = CheckConnection(dialog->url_, 0) != FALSE;
  ::PostMessageA(dialog->hwnd(), WM_COMMAND, IDOK, 0);
  return 0;
}

}  // namespace wexlor
