// Both routes resume bodies cut short with range requests tied to the first
// reply's validator, restart when a server ignores ranges, never join two
// versions of a file, and digest exactly the bytes they keep.
#include <gtest/gtest.h>

#include <string>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/resume_rules.h"
#include "client-runtime/transfer/tests/transfer_fixture.h"
#include "common/sha256.h"
#include "testing/http-faults/fault_body.h"

namespace wexlor {
namespace {

using common::Sha256Hex;
using http_faults::FaultBody;
using http_faults::kResumableBodySize;
using testing_support::ReadFileText;
using namespace transfer_test;

// Lets servers cut, reset or change a body halfway and checks that the job ends with one whole
// version or with a failure. A test fetches with job_, compares the file, the digest and the
// number of resumes, then uses SeenRequests to read back the request heads the server received,
// where Count finds the headers. Both views are needed: the result shows what was kept, the
// request heads show how it was obtained. Own names a separate resource for each route, so the
// counts of two runs don't mix.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ResumeTest : public RoutesTest {
 protected:
  // The request heads the misbehaving server saw for `target`.
  static std::string SeenRequests(const std::string& target) {
    // A job of its own, so that the digest, resumes and progress of job_ stay as the fetch under
    // test left them.
    CFetchSocket seen;
    seen.set_url(FaultUrl("/seen?" + target));
    // A failed query gives an empty text, which fails the checks that expect a request but would
    // satisfy one that expects none.
    if (!seen.Start() || !fw::PumpMessagesUntil([&] { return seen.finished(); }, kTimeLimitMs)) return {};
    return seen.body();
  }

  // Download progress of the last fetch never goes back and keeps the total.
  void ExpectSteadyProgress(long total) const {
    const auto downloads = sink_->ReportsOf(KELD_PROGRESS_DOWNLOAD);
    // With fewer than two reports the loop would compare nothing.
    ASSERT_GE(downloads.size(), 2u);
    for (size_t i = 1; i < downloads.size(); ++i) {
      EXPECT_GE(downloads[i].progress, downloads[i - 1].progress) << i;
      // A report may carry 0 as its total; one that names a total has to give that of the whole
      // body, also after a resume, when the reply itself covers only the rest.
      if (downloads[i].total != 0) {
        EXPECT_EQ(downloads[i].total, total) << i;
      }
    }
    EXPECT_EQ(downloads.back().progress, total);
  }
};

TEST_P(ResumeTest, ACutBodyEndsCompleteAfterARangeRequestForTheRest) {
  const std::string body = FaultBody(kResumableBodySize);
  // The body is cut at half its size, so that is also the number of the first missing byte.
  const std::string from = "Range: bytes=" + std::to_string(kResumableBodySize / 2) + "-\r\n";
  const struct {
    const char* path;
    std::string if_range;
  } cases[] = {
      {"/cut-ranges", "If-Range: \"v1-" + std::to_string(kResumableBodySize) + "\"\r\n"},
      {"/cut-dated", "If-Range: Tue, 15 Dec 2026 10:00:00 GMT\r\n"},
      {"/reset-ranges", "If-Range: \"v1-" + std::to_string(kResumableBodySize) + "\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string target = temp_.Join("resumed.bin");
    ASSERT_TRUE(Fetch(FaultUrl(Own(c.path)), target));
    EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
    EXPECT_TRUE(ReadFileText(target) == body);
    EXPECT_EQ(job_.resumes(), 1);
    EXPECT_EQ(job_.sha256(), Sha256Hex(body));
    ExpectSteadyProgress(static_cast<long>(kResumableBodySize));
    const std::string seen = SeenRequests(Own(c.path));
    EXPECT_EQ(Count(seen, "GET "), 2u) << seen;
    // The line break in front makes the match start at the beginning of a header line.
    EXPECT_EQ(Count(seen, "\r\n" + from), 1u) << seen;
    EXPECT_EQ(Count(seen, "\r\n" + c.if_range), 1u) << seen;

    // Into memory, which the socket route fetches on both routes.
    ASSERT_TRUE(Fetch(FaultUrl(Own(c.path) + "-memory"), ""));
    EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
    EXPECT_TRUE(job_.body() == body);
    EXPECT_EQ(job_.sha256(), Sha256Hex(body));
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_P(ResumeTest, AServerThatIgnoresRangesSendsTheFileAgainFromTheStart) {
  const std::string target = temp_.Join("again.bin");
  ASSERT_TRUE(Fetch(FaultUrl(Own("/cut-no-ranges")), target));
  EXPECT_TRUE(sink_->codes.empty()) << sink_->texts.front();
  EXPECT_TRUE(ReadFileText(target) == FaultBody(kResumableBodySize));
  // The first half arrives twice here. The digest has to start again with the file, or it would
  // cover those bytes two times.
  EXPECT_EQ(job_.sha256(), Sha256Hex(FaultBody(kResumableBodySize)));
  EXPECT_EQ(Count(SeenRequests(Own("/cut-no-ranges")), "\r\nRange: bytes="), 1u);
}

TEST_P(ResumeTest, ABodyCutAtEveryRequestFailsAfterThreeResumes) {
  ASSERT_TRUE(Fetch(FaultUrl(Own("/always-cut")), temp_.Join("cut.bin")));
  EXPECT_EQ(LastCode(), IDS_DOWNLOAD_INCOMPLETE);
  EXPECT_EQ(job_.resumes(), kMaxResumes);
  EXPECT_EQ(job_.sha256(), "");
  // The first request plus one for each resume: with three resumes the server sees four.
  EXPECT_EQ(Count(SeenRequests(Own("/always-cut")), "GET "), static_cast<size_t>(kMaxResumes + 1));
}

TEST_P(ResumeTest, AFileChangedBetweenRequestsIsNeverJoinedFromTwoVersions) {
  const std::string target = temp_.Join("changed.bin");
  ASSERT_TRUE(Fetch(FaultUrl(Own("/changing")), target));
  // The second reply is a 206 of version 2, which must not continue version 1.
  EXPECT_EQ(LastCode(), IDS_DOWNLOAD_INCOMPLETE);
  EXPECT_EQ(job_.sha256(), "");
  const std::string kept = ReadFileText(target);
  // The half of version 1 that came first stays in the file, with nothing of version 2 behind it.
  EXPECT_TRUE(kept == http_faults::VersionedBody(kResumableBodySize, 1).substr(0, kResumableBodySize / 2))
      << kept.size();
  // After the mismatch the job gives up and does not spend its remaining resumes.
  EXPECT_EQ(Count(SeenRequests(Own("/changing")), "GET "), 2u);
}

TEST_P(ResumeTest, ABodyWithoutValidatorIsNotResumed) {
  for (const char* path : {"/short-close", "/reset"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(Fetch(FaultUrl(Own(path)), temp_.Join("plain.bin")));
    // The two ways of breaking off may report different codes, so only the failure itself is
    // required.
    EXPECT_NE(LastCode(), 0);
    EXPECT_EQ(job_.resumes(), 0);
    EXPECT_EQ(job_.sha256(), "");
    const std::string seen = SeenRequests(Own(path));
    EXPECT_EQ(Count(seen, "GET "), 1u) << seen;
    // Also matches inside "If-Range:", so neither header may appear.
    EXPECT_EQ(Count(seen, "Range:"), 0u) << seen;
  }
}

TEST_P(ResumeTest, DigestsWhatItKeepsFromNginx) {
  // Spans more than two receive chunks and does not end on a chunk boundary, so the digest has to
  // join full and partial pieces.
  const std::string content = FaultBody(2 * kReceiveChunk + 5);
  WriteBinary(NginxFile(GetParam() ? "digest-w.bin" : "digest-s.bin"), content);
  const std::string target = temp_.Join("digest.bin");
  ASSERT_TRUE(Fetch(NginxUrl(GetParam() ? "/digest-w.bin" : "/digest-s.bin"), target));
  EXPECT_TRUE(sink_->codes.empty());
  EXPECT_EQ(job_.resumes(), 0);
  EXPECT_EQ(job_.sha256(), Sha256Hex(content));
  // The same bytes fetched into memory, and a reply that is an error page.
  ASSERT_TRUE(Fetch(NginxUrl(GetParam() ? "/digest-w.bin" : "/digest-s.bin"), ""));
  EXPECT_EQ(job_.sha256(), Sha256Hex(content));
  ASSERT_TRUE(Fetch(FaultUrl("/not-found"), target));
  // The same job held a digest a moment ago, and a failed fetch must not leave it standing.
  EXPECT_EQ(job_.sha256(), "");
  // A job asked for no digest keeps the same bytes and names none.
  ASSERT_TRUE(Fetch(NginxUrl(GetParam() ? "/digest-w.bin" : "/digest-s.bin"), target, false));
  EXPECT_TRUE(sink_->codes.empty());
  EXPECT_TRUE(ReadFileText(target) == content);
  EXPECT_EQ(job_.sha256(), "");
}

INSTANTIATE_TEST_SUITE_P(Routes, ResumeTest, ::testing::Values(false, true), RouteName);

}  // namespace
}  // namespace wexlor
