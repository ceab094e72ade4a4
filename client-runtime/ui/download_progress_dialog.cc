/*
 * Runs the download dialog and lets other threads feed it in two ways. The Set...Text methods and
 * SetBar send to the controls at once, while SetByteCounts only stores atomics that the next timer
 * tick turns into text and bar position. Signals go the other way through flags: Cancel sets
 * cancelled_ and can post to a window, and the tick looks at the flag given to CloseWhen. Open
 * must come first, as it creates the window and its OnInitDialog starts the timer.
 */
#include "client-runtime/ui/download_progress_dialog.h"

#include <commctrl.h>

#include <utility>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/ui/bitmap_file.h"
#include "framework/module.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

constexpr COLORREF kBackground = RGB(255, 255, 255);
constexpr COLORREF kInk = RGB(0, 0, 0);

std::string PictureBesideModule() {
  const std::string module = fw::Module::FilePath();
  const size_t folder = module.rfind('\\');
  return module.substr(0, folder == std::string::npos ? 0 : folder) + "\\" +
         CDownloadProgressDlg::kPictureName;
}

}  // namespace

CDownloadProgressDlg::CDownloadProgressDlg(std::string picture)
    : fw::Dialog(IDD_DOWNLOAD_PROGRESS),
      picture_path_(picture.empty() ? PictureBesideModule() : std::move(picture)),
      background_(::CreateSolidBrush(kBackground)) {}

// Closed here and not left to the base destructor, so that the overrides of this class still get
// the messages of the closing window.
CDownloadProgressDlg::~CDownloadProgressDlg() { Close(); }

bool CDownloadProgressDlg::Open(HWND notify) {
  notify_ = notify;
  // The progress bar's class must exist before the dialog's controls are created.
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  if (!Create(nullptr)) return false;
  ::ShowWindow(hwnd(), SW_SHOW);
  return true;
}

void CDownloadProgressDlg::SetText(const std::string& text) const {
  if (hwnd()) ::SetDlgItemTextA(hwnd(), IDC_DOWNLOAD_TEXT, text.c_str());
}

void CDownloadProgressDlg::SetMessageText(const std::string& text) const {
  if (hwnd()) ::SetDlgItemTextA(hwnd(), IDC_DOWNLOAD_MESSAGE, text.c_str());
}

void CDownloadProgressDlg::SetProgressText(const std::string& text) const {
  if (hwnd()) ::SetDlgItemTextA(hwnd(), IDC_DOWNLOAD_PROGRESS_TEXT, text.c_str());
}

// The range goes first, because the control clamps a position to its current range.
void CDownloadProgressDlg::SetBar(LONG progress, LONG total) const {
  if (!hwnd()) return;
  ::SendDlgItemMessageA(hwnd(), IDC_DOWNLOAD_BAR, PBM_SETRANGE32, 0, total);
  ::SendDlgItemMessageA(hwnd(), IDC_DOWNLOAD_BAR, PBM_SETPOS, progress, 0);
}

void CDownloadProgressDlg::SetByteCounts(LONG progress, LONG total) {
  progress_ = progress;
  total_ = total;
  // Set last, so that a tick which sees it also finds the first figures. A tick between the two
  // stores above may pair new progress with an old total; the next one corrects it.
  counting_ = true;
}

BOOL CDownloadProgressDlg::OnInitDialog() {
  if (const HDC dc = ::GetDC(hwnd())) {
    bitmap_ = LoadBitmapFile(picture_path_, dc);
    ::ReleaseDC(hwnd(), dc);
  }
  // A picture that cannot be loaded leaves its control as it was, and the dialog opens all the
  // same.
  if (bitmap_) {
    ::SendDlgItemMessageA(hwnd(), IDC_DOWNLOAD_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                          reinterpret_cast<LPARAM>(bitmap_.get()));
  }
  ::SetTimer(hwnd(), kTimerId, kTimerPeriodMs, nullptr);
  // TRUE lets Windows give the keyboard focus to the first control.
  return TRUE;
}

void CDownloadProgressDlg::OnCommand(WORD id, WORD code) {
  // IDCANCEL is kept from the base class, so the dialog stays open until its owner closes it.
  if (id != IDCANCEL) {
    fw::Dialog::OnCommand(id, code);
    return;
  }
  cancelled_ = true;
  // Posted, not sent, so that the button does not wait for the thread of the other window.
  if (notify_) ::PostMessageA(notify_, WM_COMMAND, IDCANCEL, 0);
}

bool CDownloadProgressDlg::OnMessage(UINT message, WPARAM wparam, LPARAM, INT_PTR* answer) {
  switch (message) {
    case WM_TIMER:
      if (wparam != kTimerId) return false;
      OnTimer();
      return true;
    // The brush fills the control and the matching background colour fills the cells behind its
    // text. The brush stays the dialog's own and must last as long as the window.
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const HDC dc = reinterpret_cast<HDC>(wparam);
      ::SetTextColor(dc, kInk);
      ::SetBkColor(dc, kBackground);
      *answer = reinterpret_cast<INT_PTR>(background_.get());
      return true;
    }
    case WM_DESTROY:
      ::KillTimer(hwnd(), kTimerId);
      return false;
    default:
      return false;
  }
}

void CDownloadProgressDlg::OnTimer() {
  // Posting IDOK instead of ending here lets this tick still show the final figures below.
  if (done_ && done_->load()) {
    ::PostMessageA(hwnd(), WM_COMMAND, IDOK, 0);
  }
  if (!counting_) return;
  // Read once, so that the comparison, the text and the bar use the same values.
  const LONG total = total_;
  const LONG progress = progress_;
  // The shown values start at -1, so a first report of 0 and 0 counts as a change.
  if (total == shown_total_ && progress == shown_progress_) return;
  shown_total_ = total;
  shown_progress_ = progress;
  // A total of 0 means there is no end to measure against: 300 of 0 shows 300 in the bytes-only
  // text and leaves the bar alone.
  if (total != 0) {
    SetProgressText(
        fw::FormatText(fw::LoadResourceString(IDS_DOWNLOADED_OF_TOTAL).c_str(), progress, total));
    SetBar(progress, total);
  } else {
    SetProgressText(fw::FormatText(fw::LoadResourceString(IDS_DOWNLOADED_BYTES).c_str(), progress));
  }
}

}  // namespace wexlor
