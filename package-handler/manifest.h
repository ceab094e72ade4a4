// The package manifest read with the Win32 file functions.
#pragma once

#include <string>

#include "package-handler/packing/manifest.h"
#include "package-handler/windows_file_system.h"

namespace tarvik {

// String `key` of `section` in profile `file`; `default_value` when the key
// (or the file) is missing. At most 259 characters, blanks trimmed. Parses
// the file on every call: for a few keys of a file.
std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& default_value = "");

// Decimal integer `key` of `section` in `file`; `default_value` when missing.
int ReadProfileInt(const std::string& file, const std::string& section, const std::string& key,
                   int default_value);

}  // namespace tarvik
