// The rules of a resume: which validator, which headers, what a reply means.
#include "client-runtime/transfer/resume_rules.h"

#include <gtest/gtest.h>

namespace wexlor {
namespace {

// Checks the decisions behind a resume as pure functions over strings, with no transfer running.
// ResumeValidator picks what ties the requests together, ResumeHeaders puts it into the next
// request, and ClassifyResumeReply decides whether the reply continues the body, starts it again
// or ends the attempt.
TEST(ResumeRulesTest, TheValidatorIsAStrongTagElseTheDateAndNeverAControlCharacter) {
  const struct {
    const char* etag;
    const char* last_modified;
    const char* validator;
  } cases[] = {
      {"\"abc\"", "Tue, 15 Dec 2026 10:00:00 GMT", "\"abc\""},
      {"W/\"abc\"", "Tue, 15 Dec 2026 10:00:00 GMT", "Tue, 15 Dec 2026 10:00:00 GMT"},
      {"", "Tue, 15 Dec 2026 10:00:00 GMT", "Tue, 15 Dec 2026 10:00:00 GMT"},
      {"W/\"abc\"", "", ""},
      {"", "", ""},
      {"\"a\nX-Injected: 1\"", "", ""},
      {"", "Tue\r\nX-Injected: 1", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResumeValidator(c.etag, c.last_modified), c.validator) << c.etag << " / " << c.last_modified;
  }
  // Bytes count from 0, so after 100000 kept bytes the first missing one is number 100000. The
  // range is left open to ask for everything after it.
  EXPECT_EQ(ResumeHeaders(100000, "\"v1\""), "Range: bytes=100000-\r\nIf-Range: \"v1\"\r\n");
}

TEST(ResumeRulesTest, OnlyA206FromTheAskedByteOfTheSameVersionAppends) {
  const std::string tag = "\"v1\"";
  const std::string date = "Tue, 15 Dec 2026 10:00:00 GMT";
  const struct {
    long status;
    const char* range;
    const char* etag;
    const char* last_modified;
    // Refers to `tag` or `date` above, which therefore have to outlive the table.
    const std::string& validator;
    ResumeReply reply;
  } cases[] = {
      {206, "bytes 500-999/1000", "\"v1\"", "", tag, ResumeReply::kAppend},
      {206, "bytes 500-999/1000", "", "", tag, ResumeReply::kAppend},
      {206, "bytes 500-999/1000", "\"v2\"", "", tag, ResumeReply::kFail},
      {206, "bytes 5000-9999/10000", "\"v1\"", "", tag, ResumeReply::kFail},
      {206, "bytes 0-999/1000", "\"v1\"", "", tag, ResumeReply::kFail},
      {206, "", "\"v1\"", "", tag, ResumeReply::kFail},
      {206, "bytes 500-999/1000", "", date.c_str(), date, ResumeReply::kAppend},
      {206, "bytes 500-999/1000", "\"other\"", date.c_str(), date, ResumeReply::kAppend},
      {206, "bytes 500-999/1000", "", "Wed, 16 Dec 2026 10:00:00 GMT", date, ResumeReply::kFail},
      {200, "", "\"v2\"", "", tag, ResumeReply::kRestart},
      {416, "bytes */1000", "", "", tag, ResumeReply::kFail},
      {404, "", "", "", tag, ResumeReply::kFail},
  };
  for (const auto& c : cases) {
    // In every row 500 bytes are already kept. The start has to match as a number: "bytes 5000-"
    // begins with the same digits and still fails. A missing tag does not count as a change, but a
    // different one does.
    EXPECT_EQ(ClassifyResumeReply(c.status, c.range, c.etag, c.last_modified, c.validator, 500), c.reply)
        << c.status << " " << c.range << " " << c.etag << " " << c.last_modified;
  }
}

}  // namespace
}  // namespace wexlor
