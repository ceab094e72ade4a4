// Edits of the platform's pending-deletion lists as pure functions on their
// text, free of any Windows header: the NT multi-string value of pending
// rename operations and the "[rename]" section of the 9x wininit.ini.
#pragma once

#include <cstddef>
#include <string>

namespace common {

// At most this many bytes of either list are read; a larger list is left as
// it is.
inline constexpr size_t kMaxPendingListBytes = 65000;

// ASCII lower-case copy.
std::string ToLowerAscii(const std::string& text);

// Walks `data`, a sequence of zero-terminated strings (the last one possibly
// unterminated). Every non-empty string is lowered; a string ending with
// `path` or with `short_name` (either compared in lower case; an empty one
// matches nothing) becomes empty, keeping its own terminator so that the
// (source, destination) pairs stay in step. Empty strings are copied as they
// are. Returns the new data, never longer than `data`; `*matches` (optional)
// receives the number of strings removed.
std::string RemoveFromPendingRenames(const std::string& data, const std::string& path,
                                     const std::string& short_name, int* matches = nullptr);

// Inserts "\r\nNUL=<short_path>\r\n" just behind "[rename]" (found without
// regard to case); without that section, "\r\n[rename]\r\n" and then the line
// are appended. The existing text is kept.
std::string AddWininitDeletion(const std::string& text, const std::string& short_path);

// Removes the whole line (through its "\r\n", or to the end) that holds the
// first occurrence of `path` or `short_name` (compared in lower case; empty
// ones are not searched). Returns false, leaving `text` alone, when neither
// occurs.
bool RemoveWininitLine(std::string* text, const std::string& path, const std::string& short_name);

}  // namespace common
