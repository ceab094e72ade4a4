/*
 * The three functions share no state: the validator that ResumeValidator picks from one reply is
 * passed back into ResumeHeaders for the next request and into ClassifyResumeReply for its answer,
 * where the leading quote tells which header to compare.
 */
#include "client-runtime/transfer/resume_rules.h"

#include <algorithm>

namespace wexlor {
namespace {

bool IsEntityTag(const std::string& validator) { return !validator.empty() && validator.front() == '"'; }

bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

std::string ResumeValidator(const std::string& etag, const std::string& last_modified) {
  // A weak tag may not stand in If-Range.
  const std::string& chosen = IsEntityTag(etag) ? etag : last_modified;
  return HasControl(chosen) ? std::string() : chosen;
}

std::string ResumeHeaders(long from, const std::string& validator) {
  return "Range: bytes=" + std::to_string(from) + "-\r\nIf-Range: " + validator + "\r\n";
}

ResumeReply ClassifyResumeReply(long status, const std::string& content_range, const std::string& etag,
                                const std::string& last_modified, const std::string& validator, long from) {
  if (status == 200) return ResumeReply::kRestart;
  const std::string start = "bytes " + std::to_string(from) + "-";
  // With `from` 500 the range must begin "bytes 500-"; the dash keeps "bytes 5000-" from matching.
  if (status != 206 || content_range.compare(0, start.size(), start) != 0) return ResumeReply::kFail;
  const std::string& sent = IsEntityTag(validator) ? etag : last_modified;
  // A 206 without the header passes, since the server has already compared If-Range.
  return sent.empty() || sent == validator ? ResumeReply::kAppend : ResumeReply::kFail;
}

}  // namespace wexlor
