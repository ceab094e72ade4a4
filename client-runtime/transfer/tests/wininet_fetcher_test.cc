// The WinInet route of the transfer job against nginx and the misbehaving
// server, and the fetcher's own refusals.
#include "transfer/wininet_fetcher.h"

#include <gtest/gtest.h>

#include <string>

#include "resources/resource_ids.h"
#include "testing/http-faults/fault_body.h"
#include "transfer/tests/transfer_fixture.h"

namespace wexlor {
namespace {

using http_faults::FaultBody;
using testing_support::ReadFileText;
using namespace transfer_test;

class WininetRouteTest : public TransferTest {
 public:
  WininetRouteTest() : TransferTest(true) {}

 protected:
  void TearDown() override {
    TransferTest::TearDown();
    ReleaseSharedFetcher();
  }
};

TEST_F(WininetRouteTest, FetchesFilesByteForByteAndReusesTheConnection) {
  const std::string content = FaultBody(2 * kReceiveChunk + 5);
  WriteBinary(NginxFile("wininet.bin"), content);
  const std::string target = temp_.WriteFile("wininet.bin", std::string(3 * kReceiveChunk, 'x'));

  ASSERT_TRUE(Fetch(NginxUrl("/wininet.bin"), target));
  EXPECT_TRUE(job_.request().empty());  // not the socket route
  EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
  EXPECT_TRUE(ReadFileText(target) == content);
  EXPECT_EQ(job_.bytes_written(), content.size());
  const auto downloads = sink_->ReportsOf(KELD_PROGRESS_DOWNLOAD);
  ASSERT_GE(downloads.size(), 2u);
  EXPECT_EQ(downloads[downloads.size() - 2].total, static_cast<long>(content.size()));
  EXPECT_EQ(downloads.back().message, "Download complete.");
  EXPECT_EQ(downloads.back().progress, static_cast<long>(content.size()));
  EXPECT_EQ(sink_->reports.back().type, KELD_DOWNLOAD_BPS);
  ASSERT_TRUE(GetSharedFetcher());
  EXPECT_TRUE(GetSharedFetcher()->new_connection());

  ASSERT_TRUE(Fetch(NginxUrl("/wininet.bin"), target));
  EXPECT_FALSE(GetSharedFetcher()->new_connection());
  EXPECT_TRUE(ReadFileText(target) == content);
}

TEST_F(WininetRouteTest, EveryFaultEndsTheJob) {
  using namespace http_faults;
  const struct {
    const char* path;
    LONG code;             // 0: no status; -1: any non-zero status
    size_t exact_size;     // FaultBody bytes expected when no status
    const char* contents;  // the error page kept in the target, or null
  } cases[] = {
      {"/split-headers", 0, kSplitHeadersBodySize, nullptr},
      {"/no-length", 0, kNoLengthBodySize, nullptr},
      {"/trickle", 0, kTrickleBodySize, nullptr},
      {"/redirect", 0, kAfterRedirectBodySize, nullptr},
      {"/short-close", -1, 0, nullptr},
      {"/reset", -1, 0, nullptr},
      {"/not-found", IDS_HTTP_NOT_OK, 0, "<html><body>Not here</body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string target = temp_.Join("fault.bin");
    ASSERT_TRUE(Fetch(FaultUrl(c.path), target));
    if (c.code == 0) {
      EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
      EXPECT_TRUE(ReadFileText(target) == FaultBody(c.exact_size));
    } else if (c.code == -1) {
      EXPECT_NE(LastCode(), 0);
    } else {
      EXPECT_EQ(LastCode(), c.code);
    }
    if (c.contents) {
      EXPECT_EQ(ReadFileText(target), c.contents);
    }
  }
}

TEST_F(WininetRouteTest, ReportsAnUnwritableTargetAndKeepsMemoryFetchesOnTheSocket) {
  WriteBinary(NginxFile("w2.bin"), FaultBody(1000));
  ASSERT_TRUE(Fetch(NginxUrl("/w2.bin"), temp_.Join("missing-folder\\w2.bin")));
  EXPECT_EQ(LastCode(), ERROR_PATH_NOT_FOUND);

  ASSERT_TRUE(Fetch(NginxUrl("/w2.bin"), ""));
  EXPECT_TRUE(job_.connected());
  EXPECT_TRUE(job_.body() == FaultBody(1000));
}

TEST_F(WininetRouteTest, ResetEndsADownloadFromAStalledServerAtOnce) {
  job_.set_url(FaultUrl("/stall"));
  job_.set_target_path(temp_.Join("stall.bin"));
  ASSERT_TRUE(job_.Start());
  EXPECT_FALSE(fw::PumpMessagesUntil([this] { return job_.finished(); }, 1000));
  const ULONGLONG start = ::GetTickCount64();
  job_.Reset();
  EXPECT_LT(::GetTickCount64() - start, 5000u);
  EXPECT_TRUE(sink_->codes.empty());
  WriteBinary(NginxFile("after-stall.bin"), "next");
  ASSERT_TRUE(Fetch(NginxUrl("/after-stall.bin"), temp_.Join("after-stall.bin")));
  EXPECT_EQ(ReadFileText(temp_.Join("after-stall.bin")), "next");
}

TEST(WininetFetcherTest, RefusesOtherSchemesLongUrlsAndUnansweredCredentials) {
  CWininetFetcher fetcher(false);
  ASSERT_TRUE(fetcher.IsAvailable());
  EXPECT_FALSE(fetcher.Open("ftp://127.0.0.1/x"));
  EXPECT_FALSE(fetcher.Open("http://127.0.0.1/" + std::string(2048, 'a')));
  EXPECT_FALSE(fetcher.Open("http://" + std::string(64, 'h') + "/x"));
  const std::string faults = "http://127.0.0.1:" + ReadPort(HTTP_FAULTS_PORT_FILE);
  EXPECT_FALSE(fetcher.Open(faults + "/auth"));
  ASSERT_TRUE(fetcher.Open(faults + "/not-found"));
  EXPECT_EQ(fetcher.StatusCode(), 404u);
}

TEST(WininetFetcherTest, TheSeamMakesWininetUnavailable) {
  EXPECT_TRUE(WininetAvailable());
  SetWininetUnavailableForTesting(true);
  EXPECT_FALSE(WininetAvailable());
  EXPECT_FALSE(GetSharedFetcher());
  SetWininetUnavailableForTesting(false);
}

}  // namespace
}  // namespace wexlor
