// Values of private-profile (INI) files, read through the platform's
// functions: names match without regard to case, the first occurrence wins.
#pragma once

#include <cstddef>
#include <string>

#include "common/private_profile.h"

namespace common {

// Section names this long or longer are never handed to the platform's
// functions, which fault on them; such a section reads as missing.
inline constexpr size_t kMaxProfileSectionName = 32767;

// String `key` of `section` in profile `file`; `default_value` when the key
// (or the file) is missing. At most `buffer_size` - 1 characters, blanks
// trimmed.
std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& default_value = "",
                              size_t buffer_size = kProfileValueSize);

// Decimal integer `key` of `section` in `file`; `default_value` when missing.
int ReadProfileInt(const std::string& file, const std::string& section, const std::string& key,
                   int default_value);

}  // namespace common
