// The download dialog on the desktop with the English language module: its
// picture, its timer texts, Cancel, and an owner on another thread.
#include "client-runtime/ui/download_progress_dialog.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/ui/bitmap_file.h"
#include "framework/message_wait.h"
#include "testing/test_support.h"
#include "testing/window_capture.h"

namespace wexlor {
namespace {

using testing_support::WindowCapture;

// The condition is never met, so messages are pumped for the full time. A plain sleep would not
// do: the dialog's timer ticks only while this thread takes messages.
void PumpFor(DWORD ms) { fw::PumpMessagesUntil([] { return false; }, ms); }

std::string TextOf(HWND dialog, int id) {
  char text[256] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof(text));
  return text;
}

// The bitmap next to the test executable, used as the sound original from which the damaged files
// are made.
std::string ShippedPicture() { return testing_support::ExecutableDir() + "\\connect.bmp"; }

class DownloadDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(language_.Load("Wexlor", "eng"));
  }
  void TearDown() override { language_.reset(); }

  HWND bar() const { return ::GetDlgItem(dialog_.hwnd(), IDC_DOWNLOAD_BAR); }
  std::string progress_text() const { return TextOf(dialog_.hwnd(), IDC_DOWNLOAD_PROGRESS_TEXT); }
  bool ShowsProgressText(const std::string& text) {
    // The text changes at a timer tick and not at once, so the wait pumps messages for up to 3
    // seconds.
    return fw::PumpMessagesUntil([&] { return progress_text() == text; }, 3000);
  }

  testing_support::LanguageModule language_;
  CDownloadProgressDlg dialog_;
};

TEST_F(DownloadDialogTest, OpensCentredAndShownWithThePictureBesideTheModule) {
  ASSERT_TRUE(dialog_.Open());
  EXPECT_TRUE(::IsWindowVisible(dialog_.hwnd()));
  EXPECT_EQ(nullptr, ::GetParent(dialog_.hwnd()));
  ASSERT_TRUE(dialog_.picture());
  // The picture control must hold the very handle that the dialog owns.
  EXPECT_EQ(reinterpret_cast<LRESULT>(dialog_.picture()),
            ::SendDlgItemMessageA(dialog_.hwnd(), IDC_DOWNLOAD_PICTURE, STM_GETIMAGE,
                                  IMAGE_BITMAP, 0));
  BITMAP picture = {};
  ASSERT_TRUE(::GetObjectA(dialog_.picture(), sizeof(picture), &picture));
  EXPECT_EQ(64, picture.bmWidth);
  EXPECT_EQ(64, picture.bmHeight);
  RECT window = {};
  ::GetWindowRect(dialog_.hwnd(), &window);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  ::GetMonitorInfoA(::MonitorFromWindow(dialog_.hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor);
  // Centres are compared within the work area, which leaves out the taskbar; 2 pixels allow for
  // halving odd sizes.
  EXPECT_NEAR((window.left + window.right) / 2,
              (monitor.rcWork.left + monitor.rcWork.right) / 2, 2);
  EXPECT_NEAR((window.top + window.bottom) / 2,
              (monitor.rcWork.top + monitor.rcWork.bottom) / 2, 2);
}

TEST_F(DownloadDialogTest, OpensWithoutAPictureWhenTheFileIsMissing) {
  // The temporary folder is empty, so the path is well formed but names no file.
  const testing_support::TempDir folder;
  CDownloadProgressDlg dialog(folder.Join("connect.bmp"));
  ASSERT_TRUE(dialog.Open());
  EXPECT_FALSE(dialog.picture());
  EXPECT_EQ(0, ::SendDlgItemMessageA(dialog.hwnd(), IDC_DOWNLOAD_PICTURE, STM_GETIMAGE,
                                     IMAGE_BITMAP, 0));
  EXPECT_TRUE(::IsWindowVisible(dialog.hwnd()));
}

// The timer shows the owner's byte counts in control 205 and on the bar.
TEST_F(DownloadDialogTest, TimerShowsTheByteCountsOfItsOwner) {
  ASSERT_TRUE(dialog_.Open());
  // The cases run in order on one dialog. A total of 0 means unknown and drops the "of" part, and
  // each case changes the counts, so even "0 bytes" is written over the text before it.
  const struct {
    LONG progress;
    LONG total;
    const char* text;
  } cases[] = {
      {40960, 102400, "Downloaded 40960 of 102400 bytes"},
      {0, 0, "Downloaded 0 bytes"},
      {1234, 0, "Downloaded 1234 bytes"},
      {102400, 102400, "Downloaded 102400 of 102400 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    dialog_.SetByteCounts(c.progress, c.total);
    ASSERT_TRUE(ShowsProgressText(c.text)) << progress_text();
    // Without a total there is no range to set, so the bar is not checked.
    if (c.total != 0) {
      EXPECT_EQ(c.total, ::SendMessageA(bar(), PBM_GETRANGE, FALSE, 0));
      EXPECT_EQ(c.progress, ::SendMessageA(bar(), PBM_GETPOS, 0, 0));
    }
  }
  // Counters that did not change leave an owner's text alone.
  dialog_.SetProgressText("3 of 7 (installing)");
  // Three periods leave room for several ticks, each of which could overwrite the text.
  PumpFor(3 * CDownloadProgressDlg::kTimerPeriodMs);
  EXPECT_EQ("3 of 7 (installing)", progress_text());
}

// An owner that reports through the texts and the bar (and never through the
// byte counts) keeps what it wrote; the timer does not put "0 bytes" over it.
TEST_F(DownloadDialogTest, TimerLeavesTheTextsOfAnOwnerWithoutByteCounts) {
  ASSERT_TRUE(dialog_.Open());
  dialog_.SetProgressText("40960 of 102400 (downloading)");
  dialog_.SetBar(40960, 102400);
  // SetByteCounts was never called in this test, so the ticks in this time have nothing to report.
  PumpFor(3 * CDownloadProgressDlg::kTimerPeriodMs);
  EXPECT_EQ("40960 of 102400 (downloading)", progress_text());
  EXPECT_EQ(40960, ::SendMessageA(bar(), PBM_GETPOS, 0, 0));
}

TEST_F(DownloadDialogTest, CancelRaisesTheFlagTellsTheOwnerAndLeavesTheDialogOpen) {
  const struct {
    const char* how;
    std::function<void(HWND)> cancel;
  } cases[] = {
      {"button", [](HWND d) { ::SendMessageA(::GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0); }},
      {"close box", [](HWND d) { ::SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  // A message-only window is enough as owner: it never shows, but it has a queue that can receive
  // the notice.
  const HWND owner =
      ::CreateWindowExA(0, "Static", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // The cancel flag stays raised, so each way of cancelling gets a dialog of its own.
    CDownloadProgressDlg dialog;
    ASSERT_TRUE(dialog.Open(owner));
    EXPECT_FALSE(dialog.cancelled());
    c.cancel(dialog.hwnd());
    // The close box reaches the dialog as a posted IDCANCEL.
    MSG posted = {};
    while (::PeekMessageA(&posted, dialog.hwnd(), 0, 0, PM_REMOVE)) ::DispatchMessageA(&posted);
    EXPECT_TRUE(dialog.cancelled());
    MSG message = {};
    // PeekMessage returns posted messages only, so this also shows that the owner is told by a
    // post and the dialog does not wait for it.
    ASSERT_TRUE(::PeekMessageA(&message, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(IDCANCEL, LOWORD(message.wParam));
    // Two further periods give the timer its chance to close the dialog, which only the owner may
    // end.
    PumpFor(2 * CDownloadProgressDlg::kTimerPeriodMs);
    EXPECT_TRUE(::IsWindow(dialog.hwnd()));
  }
  ::DestroyWindow(owner);
}

TEST_F(DownloadDialogTest, ClosesItselfAtTheTickAfterTheOwnerIsDone) {
  std::atomic<bool> done{false};
  // The dialog reads the flag through this pointer at its ticks, so the flag has to live until the
  // dialog has closed.
  dialog_.CloseWhen(&done);
  ASSERT_TRUE(dialog_.Open());
  PumpFor(2 * CDownloadProgressDlg::kTimerPeriodMs);
  // The flag is still false, so the ticks so far must not have closed the dialog.
  ASSERT_TRUE(dialog_.hwnd());
  done = true;
  // hwnd() turns null once the window is gone.
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return dialog_.hwnd() == nullptr; }, 3000));
}

// The install side runs on a thread of its own and reaches the dialog only
// through messages that the dialog's thread takes while it pumps.
TEST_F(DownloadDialogTest, AnotherThreadDrivesItThroughMessages) {
  ASSERT_TRUE(dialog_.Open());
  std::atomic<bool> finished{false};
  // The worker only calls the dialog's setters; expectations stay on the test's own thread.
  std::thread owner([&] {
    dialog_.SetText("Ferroview");
    dialog_.SetMessageText("Retrieving package viewer.dpf");
    dialog_.SetBar(3, 7);
    dialog_.SetByteCounts(512, 2048);
    finished = true;
  });
  // Pumping has to come before join: a worker waiting for its message to be taken would never
  // finish while this thread is blocked in join.
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return finished.load(); }, 5000));
  owner.join();
  EXPECT_EQ("Ferroview", TextOf(dialog_.hwnd(), IDC_DOWNLOAD_TEXT));
  EXPECT_EQ("Retrieving package viewer.dpf", TextOf(dialog_.hwnd(), IDC_DOWNLOAD_MESSAGE));
  // The byte counts show at the next tick, unlike the two texts above, which are there as soon as
  // the worker is done.
  EXPECT_TRUE(ShowsProgressText("Downloaded 512 of 2048 bytes"));
}

TEST_F(DownloadDialogTest, FreesItsPictureWhenItGoes) {
  HBITMAP shown = nullptr;
  {
    CDownloadProgressDlg dialog;
    ASSERT_TRUE(dialog.Open());
    shown = dialog.picture();
    // The handle must be a live bitmap here, or the check after the scope would prove nothing.
    ASSERT_EQ(static_cast<DWORD>(OBJ_BITMAP), ::GetObjectType(shown));
  }
  // GetObjectType returns 0 for a handle that no longer names an object. The old value is only
  // looked up, not used.
  EXPECT_EQ(0u, ::GetObjectType(shown));
}

TEST_F(DownloadDialogTest, DrawsTheDialogAndItsTextsOnWhite) {
  ASSERT_TRUE(dialog_.Open());
  dialog_.SetMessageText("Retrieving package viewer.dpf");
  const WindowCapture capture(dialog_.hwnd());
  ASSERT_GT(capture.width(), 0);
  // The four points lie one pixel inside the corners.
  for (POINT p : {POINT{1, 1}, POINT{capture.width() - 2, 1}, POINT{1, capture.height() - 2},
                  POINT{capture.width() - 2, capture.height() - 2}}) {
    EXPECT_EQ(RGB(255, 255, 255), capture.At(p.x, p.y)) << p.x << "," << p.y;
  }
  // The rectangle arrives in screen coordinates and is converted to those of the dialog, which the
  // capture uses.
  RECT message = {};
  ::GetWindowRect(::GetDlgItem(dialog_.hwnd(), IDC_DOWNLOAD_MESSAGE), &message);
  ::MapWindowPoints(nullptr, dialog_.hwnd(), reinterpret_cast<POINT*>(&message), 2);
  EXPECT_TRUE(capture.Contains(message, RGB(0, 0, 0)));
  // The lower right corner of the message control lies clear of the text, so it shows the
  // background behind it.
  EXPECT_EQ(RGB(255, 255, 255), capture.At(message.right - 2, message.bottom - 2));
}

// Bitmap files as the picture folder may hold them: whole, cut, or with a
// header that claims more than the file holds.
TEST(LoadBitmapFileTest, LoadsOnlyFilesThatHoldWhatTheirHeaderDescribes) {
  const std::string shipped = testing_support::ReadFileText(ShippedPicture());
  // The two headers take 14 + 40 = 54 bytes, so the offsets patched below lie inside the file.
  ASSERT_GT(shipped.size(), sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
  // Returns a copy of the shipped file with one 32-bit header field overwritten; the original
  // stays whole for the next case.
  const auto patched = [&](size_t offset, int32_t value) {
    std::string bytes = shipped;
    std::memcpy(&bytes[offset], &value, sizeof(value));
    return bytes;
  };
  // Offsets count from the start of the file: the info header begins at 14, so its width is at 14
  // + 4 = 18, its height at 22 and its colour count at 14 + 32 = 46.
  constexpr size_t kOffBits = 10, kWidth = 18, kHeight = 22, kClrUsed = 46;
  std::string not_bitmap = shipped;
  not_bitmap[0] = 'X';
  std::string eight_bit = patched(kClrUsed, 300);
  // Byte 28 is the low byte of the bit depth. Eight bits allow 256 colours, fewer than the 300
  // claimed.
  eight_bit[28] = 8;
  // The picture is 64 by 64. A height of -64 means the same rows stored top down and loads; 65
  // asks for one row or column more than the file holds.
  const struct {
    const char* what;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"whole", shipped, true},
      {"top-down rows", patched(kHeight, -64), true},
      {"empty", "", false},
      {"cut in its header", shipped.substr(0, 30), false},
      {"cut in its bits", shipped.substr(0, shipped.size() - 1), false},
      {"more rows than it holds", patched(kHeight, 65), false},
      {"wider than it holds", patched(kWidth, 65), false},
      {"bits beyond its end", patched(kOffBits, static_cast<int32_t>(shipped.size())), false},
      {"not a bitmap", not_bitmap, false},
      {"more colours than its depth", eight_bit, false},
  };
  const testing_support::TempDir folder;
  const HDC screen = ::GetDC(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.WriteFile(std::string(c.what) + ".bmp", c.bytes);
    // The loaded bitmap is a temporary and is freed at the end of the statement.
    EXPECT_EQ(c.loads, static_cast<bool>(LoadBitmapFile(path, screen)));
  }
  // A name without a dot is a .BMP file; a dot in a folder name does not count.
  folder.WriteFile("v1.2\\picture.BMP", shipped);
  EXPECT_TRUE(LoadBitmapFile(folder.Join("v1.2\\picture"), screen));
  EXPECT_FALSE(LoadBitmapFile(folder.Join("missing.bmp"), screen));
  // A whole bitmap of more than 16 MiB is refused before it is read.
  std::string huge = patched(kWidth, 2048);
  // Three bytes for each pixel give rows of 6144 bytes, and 54 + 6144 * 2800 = 17203254, just over
  // the 16777216 bytes of 16 MiB.
  const int32_t rows = 2800, size = 54 + 2048 * 3 * rows;
  std::memcpy(&huge[kHeight], &rows, sizeof(rows));
  // Offset 2 holds the file size in the file header.
  std::memcpy(&huge[2], &size, sizeof(size));
  // The added zero bytes make the file as long as its header says, so the limit is the only reason
  // left to refuse it.
  huge.resize(size);
  EXPECT_FALSE(LoadBitmapFile(folder.WriteFile("huge.bmp", huge), screen));
  ::ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace wexlor
