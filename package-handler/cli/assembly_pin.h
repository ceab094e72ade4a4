// Pinning the packages of a global assembly (.dga) to their SHA-256.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

inline constexpr char kKeySha256[] = "SHA256";

// `text` with `key` set in each listed section, every other byte as it
// was: the section's first `key` line is rewritten, or a line is added
// after its last key line, ending as the text's lines end. Only the first
// section of a name is changed, as it is the only one read. Names match
// regardless of ASCII case.
std::string WithKeySet(std::string_view text, std::string_view key,
                       const std::vector<std::pair<std::string, std::string>>& section_values);

// The 64 lower-case hex digits of the SHA-256 of the file at native `path`;
// false, with `error` set, when it cannot be read.
bool FileSha256(const std::string& path, std::string* hex, std::string* error);

}  // namespace tarvik
