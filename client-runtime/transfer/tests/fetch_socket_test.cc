// The socket fetcher against nginx on loopback (files byte for byte) and
// against the misbehaving server (every fault ends the job, with a status
// when the data are not all there), and its local copy.
#include "client-runtime/transfer/fetch_socket.h"

#include <gtest/gtest.h>

#include <string>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/tests/transfer_fixture.h"
#include "common/sha256.h"
#include "framework/strings.h"
#include "testing/http-faults/fault_body.h"
#include "testing/loopback_listener.h"

namespace wexlor {
namespace {

using http_faults::FaultBody;
using testing_support::ReadFileText;
using namespace transfer_test;

class FetchSocketTest : public TransferTest {
 public:
  FetchSocketTest() : TransferTest(false) {}
};

TEST_F(FetchSocketTest, FetchesAFileFromNginxByteForByteAndReplacesTheTarget) {
  // One receive takes at most kReceiveChunk, so this body needs at least four, and its size is no
  // multiple of the chunk.
  const std::string content = FaultBody(3 * kReceiveChunk + 17);
  WriteBinary(NginxFile("big.bin"), content);
  // The old target is nearly a chunk longer than the new file: without truncation a tail of "x"
  // would remain.
  const std::string target = temp_.WriteFile("big.bin", std::string(4 * kReceiveChunk, 'x'));

  ASSERT_TRUE(Fetch(NginxUrl("/big.bin"), target));
  // Asking in HTTP/1.0 matters: a server may not answer that with a chunked body, which the socket
  // route does not decode.
  EXPECT_EQ(job_.request(), "GET /big.bin HTTP/1.0\r\nUser-Agent: VOXL\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(job_.connected());
  EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
  // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes.
  EXPECT_TRUE(ReadFileText(target) == content);
  EXPECT_EQ(job_.body_bytes(), static_cast<long>(content.size()));
  EXPECT_EQ(job_.content_length(), static_cast<long>(content.size()));
  EXPECT_EQ(job_.bytes_written(), content.size());
  // With a target the body goes to the file and is not kept in memory as well.
  EXPECT_TRUE(job_.body().empty());
  EXPECT_EQ(job_.header_text().substr(0, 15), "HTTP/1.1 200 OK");

  const auto downloads = sink_->ReportsOf(KELD_PROGRESS_DOWNLOAD);
  ASSERT_GE(downloads.size(), 3u);
  // The last report is left out, as it alone carries a message. Writing i + 1 < size() also avoids
  // the wrap of size() - 1 on an empty list.
  for (size_t i = 0; i + 1 < downloads.size(); ++i) {
    EXPECT_TRUE(downloads[i].message.empty());
    EXPECT_EQ(downloads[i].total, static_cast<long>(content.size()));
    if (i > 0) {
      EXPECT_GE(downloads[i].progress, downloads[i - 1].progress);
    }
  }
  EXPECT_EQ(downloads.back().message, "Download complete.");
  EXPECT_EQ(downloads.back().progress, static_cast<long>(content.size()));
  EXPECT_EQ(downloads.back().total, static_cast<long>(content.size()));
  ASSERT_FALSE(sink_->reports.empty());
  // A speed report comes after the completion report and closes the sequence, with a total of 0.
  EXPECT_EQ(sink_->reports.back().type, KELD_DOWNLOAD_BPS);
  EXPECT_EQ(sink_->reports.back().total, 0);
}

TEST_F(FetchSocketTest, KeepsTheBodyInMemoryWithoutATarget) {
  WriteBinary(NginxFile("small.bin"), FaultBody(5000));
  ASSERT_TRUE(Fetch(NginxUrl("/small.bin"), ""));
  EXPECT_TRUE(job_.body() == FaultBody(5000));
  // Counts bytes written to a file, so it stays 0 although 5000 bytes arrived.
  EXPECT_EQ(job_.bytes_written(), 0u);
  EXPECT_EQ(sink_->reports.back().type, KELD_DOWNLOAD_BPS);
  EXPECT_EQ(sink_->reports.back().progress, 0);
}

TEST_F(FetchSocketTest, EncodesTheFileNameWhenAsked) {
  WriteBinary(NginxFile("a b&c.txt"), "named");
  job_.set_encode_name(true);
  ASSERT_TRUE(Fetch(NginxUrl("/a b&c.txt"), ""));
  // The space and "&" are escaped but the leading slash is not. nginx decodes the name again, so
  // the body below shows that the escaped form still finds the file.
  EXPECT_EQ(job_.request().substr(0, job_.request().find("\r\n")), "GET /a%20b%26c.txt HTTP/1.0");
  EXPECT_EQ(job_.body(), "named");
  EXPECT_TRUE(sink_->codes.empty());
}

// What each fault leaves: the exact bytes or the status that says why not.
TEST_F(FetchSocketTest, EveryFaultEndsTheJob) {
  using namespace http_faults;
  const struct {
    const char* path;
    LONG code;              // 0: no status; -1: any non-zero status
    const char* contents;   // the error page kept in the target, or null
    size_t exact_size;      // FaultBody bytes expected when no status
  } cases[] = {
      {"/split-headers", 0, nullptr, kSplitHeadersBodySize},
      {"/no-length", 0, nullptr, kNoLengthBodySize},
      {"/trickle", 0, nullptr, kTrickleBodySize},
      {"/short-close", IDS_DOWNLOAD_INCOMPLETE, nullptr, 0},
      {"/reset", -1, nullptr, 0},
      {"/not-found", IDS_HTTP_NOT_OK, "<html><body>Not here</body></html>", 0},
      {"/auth", IDS_HTTP_NOT_OK, nullptr, 0},
      // A download follows the redirect.
      {"/redirect", 0, nullptr, kAfterRedirectBodySize},
      {"/endless-headers", IDS_HTTP_NOT_OK, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // All rows share one target, so each fetch starts on what the row before left there, and the
    // exact comparisons also show that old contents were replaced.
    const std::string target = temp_.Join("fault.bin");
    ASSERT_TRUE(Fetch(FaultUrl(c.path), target));
    if (c.code == 0) {
      // The message is evaluated only when the check fails, and then there is a status, so front()
      // is not called on an empty list.
      EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
      EXPECT_TRUE(ReadFileText(target) == FaultBody(c.exact_size));
    } else if (c.code == -1) {
      // A reset arrives as a Winsock error, passed on as the status; which one is left open.
      EXPECT_NE(LastCode(), 0);
    } else {
      EXPECT_EQ(LastCode(), c.code);
      ASSERT_EQ(sink_->texts.size(), sink_->codes.size());
      // The text must name the URL that failed, not just the reason.
      EXPECT_NE(sink_->texts.back().find(FaultUrl(c.path)), std::string::npos) << sink_->texts.back();
    }
    if (c.contents) {
      EXPECT_EQ(ReadFileText(target), c.contents);
    }
  }
  // Bounded header text, even from a server whose headers never end.
  EXPECT_LE(job_.header_text().size(), kHeaderTextLimit + kReceiveChunk);
}

TEST_F(FetchSocketTest, ReportsTotalsOfZeroWithoutContentLengthUntilTheEnd) {
  ASSERT_TRUE(Fetch(FaultUrl("/no-length"), ""));
  const auto downloads = sink_->ReportsOf(KELD_PROGRESS_DOWNLOAD);
  ASSERT_GE(downloads.size(), 2u);
  // Zero stands for a length not yet known; the final report alone gives the received size as both
  // progress and total.
  for (size_t i = 0; i + 1 < downloads.size(); ++i) EXPECT_EQ(downloads[i].total, 0);
  const long size = static_cast<long>(http_faults::kNoLengthBodySize);
  EXPECT_EQ(downloads.back().progress, size);
  EXPECT_EQ(downloads.back().total, size);
}

TEST_F(FetchSocketTest, AStalledServerLeavesTheJobRunningUntilItsOwnerResets) {
  job_.set_url(FaultUrl("/stall"));
  // Started by hand, since this job does not finish and has to be looked at while it runs.
  ASSERT_TRUE(job_.Start());
  // False means that 1500 ms passed without the job finishing: the job sets no time limit of its
  // own within that span, so its owner has to.
  EXPECT_FALSE(fw::PumpMessagesUntil([this] { return job_.finished(); }, 1500));
  EXPECT_TRUE(job_.connected());
  // Reset drops the request silently: the job does not count as finished and no status is
  // reported.
  job_.Reset();
  EXPECT_FALSE(job_.finished());
  EXPECT_TRUE(sink_->codes.empty());
}

TEST_F(FetchSocketTest, RefusesToStartWhatItCannotFetchSafely) {
  // No slash, a line break that would add a header of its own to the request, and two URLs without
  // a host.
  for (const std::string& url : {std::string("no-slash-at-all"), FaultUrl("/a\r\nX-Injected: 1"), std::string("http:/"),
                                std::string("http://:80/")}) {
    job_.Reset();
    job_.set_url(url);
    EXPECT_FALSE(job_.Start()) << url;
  }
  // A refused start shows in the result of Start alone; the sink hears nothing.
  EXPECT_TRUE(sink_->codes.empty());
}

TEST_F(FetchSocketTest, ReportsARefusedConnectAndAnUnwritableTarget) {
  const std::string closed_port = std::to_string(testing_support::LoopbackListener::ClosedPort());
  // Fetch succeeds although the connect is refused: the job started and ended, and the failure is
  // found in the sink.
  ASSERT_TRUE(Fetch("http://127.0.0.1:" + closed_port + "/x.dpf", temp_.Join("x.dpf")));
  // The Winsock error itself is the status, as the socket route passes it on unchanged.
  EXPECT_EQ(LastCode(), WSAECONNREFUSED);
  EXPECT_EQ(sink_->texts.back(), fw::LoadResourceString(IDS_CONNECT_FAILED));
  EXPECT_FALSE(job_.connected());

  WriteBinary(NginxFile("w.bin"), FaultBody(1000));
  // The server answers normally here; only the target cannot be created, as its folder does not
  // exist. The status is then the system's file error, and its text names the path.
  ASSERT_TRUE(Fetch(NginxUrl("/w.bin"), temp_.Join("missing-folder\\w.bin")));
  EXPECT_EQ(LastCode(), ERROR_PATH_NOT_FOUND);
  EXPECT_NE(sink_->texts.back().find("missing-folder\\w.bin"), std::string::npos);
  EXPECT_EQ(job_.bytes_written(), 0u);
}

TEST_F(FetchSocketTest, CopiesFileUrlsAndReportsACopyThatFailed) {
  const std::string source = temp_.WriteFile("src\\pkg.dpf", FaultBody(4000));
  const std::string target = temp_.WriteFile("dst\\pkg.dpf", "older and longer contents of the target file");
  std::string url = "file:///" + source;
  // Turns the Windows path into URL form, with forward slashes.
  for (char& c : url) {
    if (c == '\\') c = '/';
  }
  ASSERT_TRUE(Fetch(url, target));
  EXPECT_TRUE(sink_->codes.empty());
  EXPECT_TRUE(ReadFileText(target) == FaultBody(4000));
  EXPECT_EQ(job_.sha256(), common::Sha256Hex(FaultBody(4000)));

  // Both patterns would match the existing pkg.dpf, so they show that wildcards are not expanded:
  // a source must name one file exactly.
  for (const char* source_name : {"absent.dpf", "src\\*.dpf", "src\\pkg.dp?"}) {
    SCOPED_TRACE(source_name);
    ASSERT_TRUE(Fetch("file:///" + temp_.Join(source_name), temp_.Join("dst\\absent.dpf")));
    EXPECT_EQ(LastCode(), IDS_HTTP_NOT_OK);
    // A failed copy must not leave an empty or partial target behind.
    EXPECT_FALSE(testing_support::FileExists(temp_.Join("dst\\absent.dpf")));
    // The hash of the earlier successful copy must not survive into a failed one.
    EXPECT_EQ(job_.sha256(), "");
  }
}

}  // namespace
}  // namespace wexlor
