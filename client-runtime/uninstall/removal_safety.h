// What the uninstaller refuses to remove however a record names it:
// records come from packages and pages.
#pragma once

#include <string>

namespace wexlor {

// True for a drive's or share's root, the Windows and system folders, the
// program-files folders, the profiles folder and any profile's root, and
// every shell special folder itself (a folder below one of them is fine).
// Short names, "..", "/" and trailing backslashes are resolved first.
bool IsProtectedDirectory(const std::string& directory);

// True when `key_path` is at least two levels below its root
// ("Software\Vendor", not "Software") and has no empty level.
bool IsKeyDeepEnoughToDelete(const std::string& key_path);

}  // namespace wexlor
