#include "transfer/resume_rules.h"

#include <algorithm>
#include <cctype>

namespace wexlor {
namespace {

bool IsEntityTag(const std::string& validator) { return !validator.empty() && validator.front() == '"'; }

bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

bool SameLetters(const std::string& a, size_t at, const std::string& b) {
  if (at + b.size() > a.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[at + i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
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
  if (status != 206 || content_range.compare(0, start.size(), start) != 0) return ResumeReply::kFail;
  const std::string& sent = IsEntityTag(validator) ? etag : last_modified;
  return sent.empty() || sent == validator ? ResumeReply::kAppend : ResumeReply::kFail;
}

std::string HeaderValue(const std::string& headers, const std::string& name) {
  for (size_t line = headers.find("\r\n"); line != std::string::npos; line = headers.find("\r\n", line + 2)) {
    const size_t at = line + 2;
    if (SameLetters(headers, at, name) && at + name.size() < headers.size() && headers[at + name.size()] == ':') {
      const size_t start = at + name.size() + 1;
      const size_t end = headers.find("\r\n", start);
      return Trimmed(headers.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
  }
  return {};
}

}  // namespace wexlor
