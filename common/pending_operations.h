// The platform's pending-deletion lists as text, free of any Windows header:
// the NT multi-string value of pending rename operations (UTF-16, pairs of
// source and target) and the "[rename]" section of the 9x wininit.ini.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// At most this many bytes of either list are read; a larger list is left as
// it is.
inline constexpr size_t kMaxPendingListBytes = 65000;

// ASCII lower-case copy.
std::string ToLowerAscii(const std::string& text);

// One deletion of a list: the code units [begin, end) that make it up and the
// path it deletes.
template <typename Char>
struct PendingDeletion {
  size_t begin;
  size_t end;
  std::basic_string_view<Char> path;
};

// The deletions of an NT list: pairs whose target is empty. A pair covers both
// strings with their NULs; the path is the source without the "\??\" prefix
// that Windows writes. The walk stops at the list's final NUL, an empty
// source or an unterminated string.
std::vector<PendingDeletion<char16_t>> FindPendingDeletions(std::u16string_view data);

// The "NUL=<path>" lines of the "[rename]" section (section and key names in
// any case, blanks around them ignored). A line covers its "\r\n".
std::vector<PendingDeletion<char>> FindWininitDeletions(std::string_view text);

// Removes the deletions whose path `ours` accepts; everything else stays as it
// was, unit for unit. Returns how many were removed.
size_t RemovePendingDeletions(std::u16string* data,
                              const std::function<bool(std::u16string_view)>& ours);
size_t RemoveWininitDeletions(std::string* text, const std::function<bool(std::string_view)>& ours);

// Inserts "\r\nNUL=<short_path>\r\n" just behind "[rename]" (found without
// regard to case); without that section, "\r\n[rename]\r\n" and then the line
// are appended. The existing text is kept.
std::string AddWininitDeletion(const std::string& text, const std::string& short_path);

}  // namespace common
