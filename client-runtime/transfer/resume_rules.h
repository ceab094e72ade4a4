// When and how a transfer cut short asks for the rest: the validator that
// ties the requests to one version of the file, the request headers, and
// what a reply to such a request means.
#pragma once

#include <string>

namespace wexlor {

// Range requests after the first reply, at most.
inline constexpr int kMaxResumes = 3;

// The If-Range value for replies with these headers: a strong ETag, else
// Last-Modified; "" (no resume) without one, or when the value holds a
// control character.
std::string ResumeValidator(const std::string& etag, const std::string& last_modified);

// The request headers asking for bytes from `from` of the version named by
// `validator`, each line ended by CR LF.
std::string ResumeHeaders(long from, const std::string& validator);

enum class ResumeReply { kAppend, kRestart, kFail };

// The reply to a resume from `from`: a 206 whose Content-Range starts at
// `from` and whose validator (when sent) is unchanged appends; a 200 starts
// the file again; anything else fails.
ResumeReply ClassifyResumeReply(long status, const std::string& content_range, const std::string& etag,
                                const std::string& last_modified, const std::string& validator, long from);

}  // namespace wexlor
