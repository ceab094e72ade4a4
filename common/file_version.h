// Versions read from a file's version resource.
#pragma once

#include <windows.h>

#include <string>

namespace common {

// The file version words of the resource's root block. False, with `*ms`
// and `*ls` unchanged, when the file is missing or has no readable resource.
bool GetFileFixedVersion(const std::string& path, DWORD* ms, DWORD* ls);

// The "FileVersion" string of the first language and code page of the
// resource's translation table. False, with `*text` unchanged, when the
// file has no resource or either lookup finds nothing.
bool GetFileVersionString(const std::string& path, std::string* text);

}  // namespace common
