// A download on its own thread against the misbehaving server: it goes on
// while the starter pumps nothing, its reports wait folded, it stops at once.
#include "client-runtime/install/background_download.h"

#include <gtest/gtest.h>

#include <string>

#include "client-runtime/transfer/tests/transfer_fixture.h"
#include "framework/private_messages.h"
#include "testing/http-faults/fault_body.h"

namespace wexlor {
namespace {

using http_faults::FaultBody;
using http_faults::kTrickleBodySize;

class BackgroundDownloadTest : public transfer_test::TransferTest {
 public:
  BackgroundDownloadTest() : TransferTest(false) {}

 protected:
  static bool WakeWaiting() {
    MSG message;
    return ::PeekMessageA(&message, nullptr, fw::kWininetChunkMessage, fw::kWininetChunkMessage, PM_REMOVE) != FALSE;
  }
};

TEST_F(BackgroundDownloadTest, GoesOnUnattendedAndHandsOnItsReportsFolded) {
  for (const bool wininet : {false, true}) {
    SCOPED_TRACE(wininet ? "WinInet" : "socket");
    SetRouteForTesting(wininet ? RouteKind::kWininet : RouteKind::kSocket);
    sink_->reports.clear();
    const std::string target = temp_.Join(wininet ? "w.bin" : "s.bin");
    BackgroundDownload download(FaultUrl(std::string("/trickle/background-") + (wininet ? "w" : "s")), target,
                                true, DownloadLimits{}, ::GetCurrentThreadId());
    ASSERT_TRUE(download.Launch());
    // This thread pumps nothing while the body trickles in for a second.
    ASSERT_EQ(::WaitForSingleObject(download.handle(), transfer_test::kTimeLimitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(WakeWaiting());
    ASSERT_TRUE(download.Forward(sink_.get()));
    EXPECT_TRUE(download.started());
    EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
    EXPECT_EQ(testing_support::ReadFileText(target), FaultBody(kTrickleBodySize));
    EXPECT_EQ(download.sha256(), common::Sha256Hex(FaultBody(kTrickleBodySize)));
    // The byte counts of that second come as one, then the end.
    const auto reports = sink_->ReportsOf(KELD_PROGRESS_DOWNLOAD);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_LE(reports.size(), 2u + 1u);
    EXPECT_EQ(reports.back().progress, static_cast<long>(kTrickleBodySize));
    EXPECT_EQ(reports.back().total, static_cast<long>(kTrickleBodySize));
    EXPECT_EQ(sink_->reports.back().type, KELD_DOWNLOAD_BPS);
    // Nothing more comes once all is handed on.
    sink_->reports.clear();
    EXPECT_TRUE(download.Forward(sink_.get()));
    EXPECT_TRUE(sink_->reports.empty());
  }
}

TEST_F(BackgroundDownloadTest, StopEndsAStalledDownloadAtOnceAndClosesItsFile) {
  for (const bool wininet : {false, true}) {
    SCOPED_TRACE(wininet ? "WinInet" : "socket");
    SetRouteForTesting(wininet ? RouteKind::kWininet : RouteKind::kSocket);
    const std::string target = temp_.Join("stalled.bin");
    BackgroundDownload download(FaultUrl("/stall/background"), target, false, DownloadLimits{}, ::GetCurrentThreadId());
    ASSERT_TRUE(download.Launch());
    ::Sleep(300);
    EXPECT_FALSE(download.Forward(sink_.get()));
    const DWORD start = ::GetTickCount();
    download.Stop();
    EXPECT_LT(::GetTickCount() - start, 2000u);
    EXPECT_FALSE(download.running());
    EXPECT_TRUE(::DeleteFileA(target.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(sink_->codes.empty());
  }
}

TEST_F(BackgroundDownloadTest, ADownloadThatCannotBeginEndsWithoutReports) {
  // A line break in the URL: no route begins.
  BackgroundDownload download("http://127.0.0.1:1/x\r\n.dpf", temp_.Join("x.dpf"), false, DownloadLimits{},
                              ::GetCurrentThreadId());
  ASSERT_TRUE(download.Launch());
  ASSERT_EQ(::WaitForSingleObject(download.handle(), transfer_test::kTimeLimitMs), WAIT_OBJECT_0);
  EXPECT_TRUE(WakeWaiting());
  EXPECT_TRUE(download.Forward(sink_.get()));
  EXPECT_FALSE(download.started());
  EXPECT_TRUE(sink_->reports.empty());
  EXPECT_TRUE(sink_->codes.empty());
}

}  // namespace
}  // namespace wexlor
