// Both routes against servers that frame, size, stall or say nothing in ways
// the job must not take for a good reply, and the bounds of a transfer.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/tests/transfer_fixture.h"
#include "testing/http-faults/fault_body.h"

namespace wexlor {
namespace {

using http_faults::FaultBody;
using testing_support::ReadFileText;
using namespace transfer_test;

// Runs real transfers against local servers and checks what the job reports, keeps and refuses.
// The HttpReaderTest cases run once on each route; the memory tests stay on the socket, and
// RouteChoiceTest lifts the forced route to see what the client picks by itself. A test starts
// job_, pumps messages until it finishes, then reads the outcome from the job, the target file and
// the codes and texts in sink_. FetchWith is for tests that need limits on the job, which have to
// be set between Reset and Start.
class HttpReaderTest : public RoutesTest {
 protected:
  // Starts the job on `url` with a target, and pumps until it ends.
  ::testing::AssertionResult FetchWith(const std::string& url, const std::function<void()>& configure) {
    job_.Reset();
    // The sink outlives the single fetch, so without this LastCode could return the failure of an
    // earlier one.
    sink_->codes.clear();
    sink_->texts.clear();
    job_.set_url(url);
    job_.set_target_path(temp_.Join("reply.bin"));
    // Runs after the URL and the target are set, so a test can override those as well, and before
    // Start, so its limits hold from the first byte.
    configure();
    if (!job_.Start()) return ::testing::AssertionFailure() << "Start refused " << url;
    if (!fw::PumpMessagesUntil([this] { return job_.finished(); }, kTimeLimitMs)) {
      return ::testing::AssertionFailure() << "not finished in time: " << url;
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_P(HttpReaderTest, TakesOnlyWhatTheHeadRightlyPromises) {
  using namespace http_faults;
  // The huge lengths lie on both sides of the largest int64_t: 9223372036854775808 cannot be read
  // as a length and makes the reply a bad one, while 9223372036854775807 is a proper length that
  // is refused for its size.
  const struct {
    const char* path;
    LONG code;          // 0: the whole body arrived
    size_t exact_size;  // FaultBody bytes expected when no status
  } cases[] = {
      {"/lower-length", IDS_DOWNLOAD_INCOMPLETE, 0},
      {"/tight-length", IDS_DOWNLOAD_INCOMPLETE, 0},
      {"/chunked", 0, kChunkedBodySize},
      {"/gzip-chunked", IDS_DOWNLOAD_INCOMPLETE, 0},
      {"/silent", IDS_HTTP_NOT_OK, 0},
      {"/two-lengths", IDS_HTTP_NOT_OK, 0},
      {"/huge-length?9223372036854775808", IDS_HTTP_NOT_OK, 0},
      {"/huge-length?18446744073709551617", IDS_HTTP_NOT_OK, 0},
      {"/huge-length?9223372036854775807", IDS_DOWNLOAD_TOO_LARGE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string target = temp_.Join("reply.bin");
    ASSERT_TRUE(Fetch(FaultUrl(c.path), target));
    if (c.code == 0) {
      // The text is streamed only when the check fails, so front() is not reached while the sink
      // is empty.
      EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
      // Compared inside EXPECT_TRUE so that a failure prints the size and not the whole binary
      // body.
      EXPECT_TRUE(ReadFileText(target) == FaultBody(c.exact_size)) << ReadFileText(target).size();
      EXPECT_EQ(job_.body_bytes(), static_cast<long>(c.exact_size));
    } else {
      EXPECT_EQ(LastCode(), c.code) << (sink_->texts.empty() ? "" : sink_->texts.back());
      // A digest is given only for a complete body, so a caller can't mistake a partial file for a
      // good one.
      EXPECT_EQ(job_.sha256(), "");
    }
    EXPECT_LE(job_.header_text().size(), kHeaderTextLimit);
  }
}

// WinInet gathers a head whole before it gives any of it, so there the head
// that never ends is met by the limit on silence.
TEST_P(HttpReaderTest, AHeadThatNeverEndsEndsTheTransfer) {
  const ULONGLONG start = ::GetTickCount64();
  ASSERT_TRUE(FetchWith(FaultUrl(Own("/endless-headers")), [this] { job_.set_no_data_timeout(1); }));
  EXPECT_EQ(LastCode(), GetParam() ? IDS_SERVER_STOPPED_ANSWERING : IDS_HTTP_NOT_OK);
  EXPECT_LE(job_.header_text().size(), kHeaderTextLimit);
  // Tighter than the 20000 ms that FetchWith waits, so a transfer that ends, but much too late,
  // fails here.
  EXPECT_LT(::GetTickCount64() - start, 8000u);
}

TEST_P(HttpReaderTest, RefusesUrlsWithLineBreaksBeforeAnyRequest) {
  // The NUL needs its length given: built from "\0" alone, the string would be empty and the case
  // would test nothing.
  for (const std::string& bad : {std::string("\r"), std::string("\n"), std::string("\r\n"), std::string("\0", 1)}) {
    job_.Reset();
    job_.set_url(FaultUrl(Own("/line-break")) + bad + "X-Injected: 1");
    job_.set_target_path(temp_.Join("broken.bin"));
    EXPECT_FALSE(job_.Start());
  }
  EXPECT_TRUE(sink_->codes.empty());
  // Asks the server which requests it saw for this resource. Own keeps the name apart from the
  // other route's run, so an empty answer means that this run sent none.
  ASSERT_TRUE(Fetch(FaultUrl("/seen?" + Own("/line-break")), ""));
  EXPECT_EQ(job_.body(), "");
}

TEST_P(HttpReaderTest, AServerThatStopsAnsweringEndsTheTransferAfterTheLimit) {
  const ULONGLONG start = ::GetTickCount64();
  ASSERT_TRUE(FetchWith(FaultUrl(Own("/stall")), [this] { job_.set_no_data_timeout(1); }));
  EXPECT_EQ(LastCode(), IDS_SERVER_STOPPED_ANSWERING);
  EXPECT_NE(sink_->texts.back().find("stopped answering"), std::string::npos) << sink_->texts.back();
  EXPECT_LT(::GetTickCount64() - start, 8000u);
}

TEST_P(HttpReaderTest, AStallInTheBodyAsksOnceForTheRest) {
  const std::string body = FaultBody(http_faults::kStallBodySize);
  ASSERT_TRUE(FetchWith(FaultUrl(Own("/stall-body")), [this] { job_.set_no_data_timeout(1); }));
  EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
  // The stall costs one of the job's resumes, and no code reaches the sink when the second request
  // brings the rest.
  EXPECT_EQ(job_.resumes(), 1);
  EXPECT_TRUE(ReadFileText(temp_.Join("reply.bin")) == body);
}

TEST_P(HttpReaderTest, AStallBeforeTheFirstByteAsksOnceForTheWholeReply) {
  const std::string url = FaultUrl(Own("/stall-first-body"));
  ASSERT_TRUE(FetchWith(url, [this] { job_.set_no_data_timeout(1); }));
  EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
  // Counted as a resume although no body byte had arrived, so there was nothing to continue from.
  EXPECT_EQ(job_.resumes(), 1);
  EXPECT_TRUE(ReadFileText(temp_.Join("reply.bin")) == FaultBody(http_faults::kStallBodySize));
}

TEST_P(HttpReaderTest, ABodyStopsAtItsLimitAndAtTheFreeSpaceReserve) {
  // The extra 5 bytes keep the limit off a round size, so a check made only at whole blocks would
  // overshoot it.
  ASSERT_TRUE(FetchWith(FaultUrl(Own("/endless")), [this] { job_.set_size_limit(3 * 1024 * 1024 + 5); }));
  EXPECT_EQ(LastCode(), IDS_DOWNLOAD_TOO_LARGE);
  // The file may end below the limit but not above it.
  EXPECT_LE(ReadFileText(temp_.Join("reply.bin")).size(), 3u * 1024 * 1024 + 5);

  WriteBinary(NginxFile("reserve.bin"), FaultBody(5000));
  // No disk has this much free space, so even 5000 bytes would cut into the reserve and the job
  // has to stop before it writes.
  ASSERT_TRUE(FetchWith(NginxUrl("/reserve.bin"), [this] { job_.set_free_space_reserve(UINT64_MAX / 2); }));
  EXPECT_EQ(LastCode(), IDS_FREE_SPACE_RESERVED);
  EXPECT_NE(sink_->texts.back().find("reply.bin"), std::string::npos);
  EXPECT_EQ(job_.bytes_written(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Routes, HttpReaderTest, ::testing::Values(false, true), RouteName);

class MemoryFetchTest : public TransferTest {
 public:
  // Always the socket route, so these tests need no parameter.
  MemoryFetchTest() : TransferTest(false) {}
};

TEST_F(MemoryFetchTest, AnEndlessBodyStopsAtTheMemoryLimit) {
  ASSERT_TRUE(Fetch(FaultUrl("/endless?memory"), ""));
  EXPECT_EQ(LastCode(), IDS_DOWNLOAD_TOO_LARGE);
  EXPECT_LE(job_.body().size(), kMemoryFetchLimit);
  PROCESS_MEMORY_COUNTERS memory{};
  ASSERT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory));
  // The peak covers the whole life of the process, so memory used by tests that ran earlier in it
  // counts too.
  EXPECT_LT(memory.PeakWorkingSetSize, 150u * 1000 * 1000);
}

TEST_F(MemoryFetchTest, AResumedBodyShowsTheFinalHeadWithTheWholeLength) {
  ASSERT_TRUE(Fetch(FaultUrl("/cut-ranges?memory-head"), ""));
  EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
  EXPECT_EQ(job_.resumes(), 1);
  EXPECT_TRUE(job_.body() == FaultBody(http_faults::kResumableBodySize));
  const std::string head = job_.header_text();
  // The reply to the range request gives only the length of the rest, so the head shown has to
  // carry the total instead, or it would not fit the joined body.
  EXPECT_NE(head.find("Content-Length: " + std::to_string(http_faults::kResumableBodySize) + "\r\n"), std::string::npos)
      << head;
}

TEST_F(MemoryFetchTest, ARedirectIsNotFollowedAndSaysWhereItPointed) {
  ASSERT_TRUE(Fetch(FaultUrl("/redirect"), ""));
  EXPECT_EQ(LastCode(), IDS_HTTP_NOT_OK);
  EXPECT_NE(sink_->texts.back().find("redirected"), std::string::npos) << sink_->texts.back();
  EXPECT_NE(sink_->texts.back().find("/after-redirect"), std::string::npos) << sink_->texts.back();
}

// With the system's choice of route (no proxy here): the socket.
class RouteChoiceTest : public TransferTest {
 public:
  RouteChoiceTest() : TransferTest(false) {}

 protected:
  void SetUp() override {
    TransferTest::SetUp();
    // Has to follow the base SetUp, which forces the socket; with no forced route the client makes
    // its own choice.
    SetRouteForTesting(std::nullopt);
  }
  void TearDown() override {
    // The job is reset first, before the dialog hook and the shared fetcher that a transfer may
    // use are taken away.
    TransferTest::TearDown();
    SetInternetDialogForTesting(nullptr);
    ReleaseSharedFetcher();
  }
};

// A download follows a redirect on the socket, and goes on through WinInet
// when it is asked for credentials, which WinInet lets the user enter; a
// fetch into memory does neither and says where it was sent.
TEST_F(RouteChoiceTest, ADownloadFollowsRedirectsAndGoesToWininetForCredentials) {
  EXPECT_EQ(FirstRoute(), RouteKind::kSocket);
  const std::string target = temp_.Join("handed.bin");
  ASSERT_TRUE(Fetch(FaultUrl("/redirect/handed"), target));
  EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
  EXPECT_TRUE(ReadFileText(target) == FaultBody(http_faults::kAfterRedirectBodySize));
  // The 20 characters are exactly "GET /after-redirect ", so request() has to show the last
  // request and not the one that was redirected.
  EXPECT_EQ(job_.request().substr(0, 20), "GET /after-redirect ") << job_.request();

  int dialogs = 0;
  // Stands in for the user and cancels, so the test doesn't wait at a real dialog; the count shows
  // that the job asks once and takes the refusal as final.
  SetInternetDialogForTesting([&](HWND, HINTERNET, DWORD, DWORD) {
    ++dialogs;
    return static_cast<DWORD>(ERROR_CANCELLED);
  });
  ASSERT_TRUE(Fetch(FaultUrl("/auth/handed"), target));
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(LastCode(), IDS_CREDENTIALS_REFUSED);

  ASSERT_TRUE(Fetch(FaultUrl("/redirect/memory"), ""));
  EXPECT_FALSE(job_.request().empty());
  EXPECT_EQ(LastCode(), IDS_HTTP_NOT_OK);
  EXPECT_NE(sink_->texts.back().find("redirected"), std::string::npos) << sink_->texts.back();
}

}  // namespace
}  // namespace wexlor
