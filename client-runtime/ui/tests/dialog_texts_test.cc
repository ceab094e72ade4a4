// Wexlor's dialogs as each language module lays them out: the download
// dialog, the connection check and the uninstall window show every text of
// theirs whole, and their pictures land in screenshots/ under the build tree.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/connect_check_dialog.h"
#include "client-runtime/ui/download_progress_dialog.h"
#include "client-runtime/uninstall/uninstall_ui_thread.h"
#include "framework/dialog.h"
#include "framework/strings.h"
#include "testing/loopback_listener.h"
#include "testing/test_support.h"
#include "testing/window_capture.h"

namespace wexlor {
namespace {

using testing_support::WindowCapture;

constexpr char kProduct[] = "Ferroview Professional";
constexpr char kPackage[] = "ferroview-runtime-10.2.dpf";
// Eight digits make the counts long, so the texts are measured near the most they have to hold.
constexpr LONG kLargest = 99999999;

// Texts longer than 1023 characters would be cut by the buffer.
std::string WindowText(HWND window) {
  char text[1024] = {};
  ::GetWindowTextA(window, text, sizeof(text));
  return text;
}

// The room `text` takes in `window`'s font, wrapped at `width` as a static
// text wraps it (wider than `width` when one word alone is).
SIZE Extent(HWND window, HFONT font, const std::string& text, int width) {
  const HDC dc = ::GetDC(window);
  const HGDIOBJ previous = ::SelectObject(dc, font);
  // The height starts at 0 and DT_CALCRECT fills it in without drawing. DT_NOPREFIX measures an
  // ampersand as a character of its own.
  RECT needed = {0, 0, width, 0};
  ::DrawTextA(dc, text.c_str(), -1, &needed,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  ::SelectObject(dc, previous);
  ::ReleaseDC(window, dc);
  // The rectangle starts at the origin, so its right and bottom edges are the size.
  return {needed.right, needed.bottom};
}

// The text that `control` shows fits its client area; buttons keep a margin.
void ExpectShownWhole(HWND control, const char* what) {
  ASSERT_TRUE(control) << what;
  const std::string text = WindowText(control);
  RECT client = {};
  ::GetClientRect(control, &client);
  char class_name[32] = {};
  ::GetClassNameA(control, class_name, sizeof(class_name));
  // With an edge of 2 pixels the margin is 2 * 2 + 4 = 8, so a button 75 wide has 67 for its text.
  // Class names are compared without regard to case.
  const int margin = lstrcmpiA(class_name, "Button") == 0 ? 2 * ::GetSystemMetrics(SM_CXEDGE) + 4 : 0;
  const auto font = reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0));
  const SIZE needed = Extent(control, font, text, client.right - margin);
  // Height alone would miss a single long word, which cannot wrap and sticks out sideways.
  EXPECT_LE(needed.cx, client.right - margin) << what << ": \"" << text << "\"";
  EXPECT_LE(needed.cy, client.bottom) << what << ": \"" << text << "\"";
}

// The caption fits the title bar beside the close box.
void ExpectCaptionWhole(HWND window) {
  NONCLIENTMETRICSA metrics = {};
  // SystemParametersInfoA goes by cbSize to know which layout of the structure it fills.
  metrics.cbSize = sizeof(metrics);
  ASSERT_TRUE(::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
  const HFONT font = ::CreateFontIndirectA(&metrics.lfCaptionFont);
  const std::string caption = WindowText(window);
  RECT frame = {};
  ::GetWindowRect(window, &frame);
  // Two caption button widths and 16 pixels are set aside: a frame of 400 with buttons of 36
  // leaves 400 - 72 - 16 = 312.
  const int room = frame.right - frame.left - 2 * ::GetSystemMetrics(SM_CXSIZE) - 16;
  // A caption that failed to load would be empty and fit any width.
  EXPECT_FALSE(caption.empty());
  EXPECT_LE(Extent(window, font, caption, room).cx, room) << "caption \"" << caption << "\"";
  ::DeleteObject(font);
}

// The parameter is the language code; it selects the module to load and ends up in the picture
// names.
class DialogTextsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(language_.Load("Wexlor", GetParam()));
    ::CreateDirectoryA(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    // The answer hook lives outside the fixture and captures locals of the test by reference, so
    // it must not stay set once the test is over.
    fw::SetDialogAnswerForTesting(nullptr);
    language_.reset();
  }

  void Shoot(HWND window, const std::string& name) const {
    const std::string path = folder_ + "\\" + name + "-" + GetParam() + ".png";
    EXPECT_TRUE(WindowCapture(window).WritePng(path)) << path;
  }

  testing_support::LanguageModule language_;
  const std::string folder_ = testing_support::ExecutableDir() + "\\..\\screenshots";
};

TEST_P(DialogTextsTest, DownloadDialogShowsEveryMessageAndCountWhole) {
  CDownloadProgressDlg dialog;
  ASSERT_TRUE(dialog.Open());
  const HWND window = dialog.hwnd();
  ExpectCaptionWhole(window);
  ExpectShownWhole(::GetDlgItem(window, IDCANCEL), "Cancel");
  ExpectShownWhole(::GetDlgItem(window, IDC_DOWNLOAD_TEXT), "heading");
  const std::string progress_of_total =
      fw::FormatText(fw::LoadResourceString(IDS_PROGRESS_OF_TOTAL).c_str(), kLargest, kLargest);
  // One open dialog shows each message in turn, and the text is read back from the control before
  // it is measured.
  for (const std::string& message :
       {fw::FormatResourceString(IDS_FETCHING_PACKAGE, {kPackage}),
        fw::FormatResourceString(IDS_DOWNLOADING_FILE, {kPackage}),
        fw::LoadResourceString(IDS_INSTALL_STARTING),
        fw::LoadResourceString(IDS_UNPACKING_PACKAGE), fw::LoadResourceString(IDS_DOWNLOAD_COMPLETE),
        fw::LoadResourceString(IDS_SETUP_COMPLETE)}) {
    dialog.SetMessageText(message);
    ExpectShownWhole(::GetDlgItem(window, IDC_DOWNLOAD_MESSAGE), "message");
  }
  // The four forms an owner can show: with a total, without one, and a count followed by either
  // type of work.
  for (const std::string& progress :
       {fw::FormatText(fw::LoadResourceString(IDS_DOWNLOADED_OF_TOTAL).c_str(), kLargest, kLargest),
        fw::FormatText(fw::LoadResourceString(IDS_DOWNLOADED_BYTES).c_str(), kLargest),
        progress_of_total + " " + fw::LoadResourceString(IDS_DOWNLOAD_TYPE),
        progress_of_total + " " + fw::LoadResourceString(IDS_INSTALL_TYPE)}) {
    dialog.SetProgressText(progress);
    ExpectShownWhole(::GetDlgItem(window, IDC_DOWNLOAD_PROGRESS_TEXT), "progress text");
  }

  // The loops leave their last texts behind, so a matching set is put in for the picture, with the
  // bar at 40 percent.
  dialog.SetMessageText(fw::FormatResourceString(IDS_DOWNLOADING_FILE, {kPackage}));
  dialog.SetBar(40960, 102400);
  dialog.SetProgressText(
      fw::FormatText(fw::LoadResourceString(IDS_DOWNLOADED_OF_TOTAL).c_str(), 40960L, 102400L));
  Shoot(window, "download-dialog");
}

TEST_P(DialogTextsTest, ConnectionCheckShowsItsMessageAndUrlWhole) {
  // Its check waits on a full queue until the listener goes.
  auto listener = std::make_unique<testing_support::LoopbackListener>(1);
  // With the queue full, a connection attempt gets no answer, which keeps the dialog open while it
  // is measured.
  listener->FillQueue();
  const std::string url =
      "http://127.0.0.1:" + std::to_string(listener->port()) + "/products/ferroview/setup/";
  bool answered = false;
  // The hook runs inside the dialog's modal loop, the only place where the test can reach the
  // window before Run returns.
  fw::SetDialogAnswerForTesting([&](int id, HWND window) {
    answered = true;
    EXPECT_EQ(IDD_CONNECT_CHECK, id);
    ExpectCaptionWhole(window);
    ExpectShownWhole(::GetDlgItem(window, IDC_CONNECT_CHECK_TEXT), "message");
    // The modal loop shows the dialog only once its queue is empty.
    ::ShowWindow(window, SW_SHOW);
    Shoot(window, "connect-check");
    // Dropping the listener lets the pending check fail and the dialog end, so it has to come
    // after the picture.
    listener.reset();
    // The hook gives no answer of its own; the dialog runs on until its check is over.
    return fw::kDialogRunsOn;
  });
  // The check fails because the listener went away while it was waiting.
  EXPECT_FALSE(CConnectCheckDlg(url, "").Run());
  // Without this the test would pass even if the dialog had never come up.
  EXPECT_TRUE(answered);
}

TEST_P(DialogTextsTest, UninstallWindowShowsTheDisplayNameWhole) {
  CUninstallUIThread window;
  ASSERT_TRUE(window.Open(kProduct + fw::LoadResourceString(IDS_DISPLAY_NAME_SUFFIX)));
  // The window is created on another thread, so the test polls for it, 200 times 25 ms or about 5
  // seconds at most.
  for (int i = 0; i < 200 && !window.window(); ++i) ::Sleep(25);
  ASSERT_TRUE(window.window());
  ExpectCaptionWhole(window.window());
  ExpectShownWhole(::GetDlgItem(window.window(), IDC_UNINSTALL_TITLE), "title");
  for (int i = 0; i < 60; ++i) window.Advance();
  const HWND bar = ::GetDlgItem(window.window(), IDC_UNINSTALL_BAR);
  // The bar follows on the window's own thread. The wait ends at 60 or after about 2 seconds, and
  // the picture is taken either way.
  for (int i = 0; i < 200 && ::SendMessageA(bar, PBM_GETPOS, 0, 0) < 60; ++i) ::Sleep(10);
  Shoot(window.window(), "uninstall-window");
  window.Close();
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogTextsTest, ::testing::Values("eng", "deu"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The language code becomes the last part of the test name, as in
                           // Languages/DialogTextsTest.UninstallWindowShowsTheDisplayNameWhole/eng.
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace wexlor
