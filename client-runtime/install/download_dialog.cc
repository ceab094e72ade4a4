/*
 * Centers the dialog on the primary screen and passes texts and progress to its controls. Without
 * a window the setters do nothing. Cancel only sets a flag, which the owner has to read.
 */
#include "install/download_dialog.h"

#include <commctrl.h>

#include "resources/resource_ids.h"

namespace wexlor {

DownloadDialog::DownloadDialog() : fw::Dialog(IDD_DOWNLOAD_PROGRESS) {}

BOOL DownloadDialog::OnInitDialog() {
  RECT dialog = {};
  ::GetWindowRect(hwnd(), &dialog);
  // A dialog 400 pixels wide on a screen of 1920 gets its left edge at (1920 - 400) / 2 = 760.
  const int width = dialog.right - dialog.left;
  const int height = dialog.bottom - dialog.top;
  ::SetWindowPos(hwnd(), nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return TRUE;
}

void DownloadDialog::OnCommand(WORD id, WORD) {
  if (id == IDCANCEL) cancelled_ = true;
}

void DownloadDialog::SetMessage(const std::string& text) {
  if (hwnd()) ::SetDlgItemTextA(hwnd(), IDC_DOWNLOAD_MESSAGE, text.c_str());
}

void DownloadDialog::SetProgressText(const std::string& text) {
  if (hwnd()) ::SetDlgItemTextA(hwnd(), IDC_DOWNLOAD_PROGRESS_TEXT, text.c_str());
}

void DownloadDialog::SetProgress(long progress, long total) {
  const HWND bar = hwnd() ? ::GetDlgItem(hwnd(), IDC_DOWNLOAD_BAR) : nullptr;
  if (!bar) return;
  // The range goes first because the bar clamps a position to its current range. Both remembered
  // values start at 0, so a first call with (0, 0) sends nothing.
  if (total != last_total_) {
    last_total_ = total;
    ::SendMessageA(bar, PBM_SETRANGE32, 0, total);
  }
  if (progress != last_progress_) {
    last_progress_ = progress;
    ::SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(progress), 0);
  }
}

}  // namespace wexlor
