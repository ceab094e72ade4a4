// The shell's Startup folders, whose files the system starts at logon.
#pragma once

#include <string>

namespace tarvik {

// True when `path` (absolute; the file need not exist) is a Startup folder
// of the current user or of all users, or lies below one. `..` and short
// names in `path` are resolved first.
bool IsInStartupFolder(const std::string& path);

}  // namespace tarvik
