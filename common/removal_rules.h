// What the uninstaller refuses to remove however a record names it, and what
// the writers of records refuse to record: records come from packages and
// pages.
#pragma once

#include <windows.h>

#include <string>

namespace common {

// True for a drive's or share's root, the Windows and system folders, the
// program-files folders, the profiles folder and any profile's root, and
// every shell special folder itself (a folder below one of them is fine).
// Short names, "..", "/" and trailing backslashes are resolved first.
bool IsProtectedDirectory(const std::string& directory);

// True when `key_path` is at least two levels below its root
// ("Software\Vendor", not "Software") and has no empty level.
bool IsKeyDeepEnoughToDelete(const std::string& key_path);

// True for a class key that the whole machine shares (CLSID, Interface, "*",
// Directory, the executable file types and the like), in any letter case.
bool IsSharedClassKey(const std::string& name);

// True when deleting `key_path` below `root` with all its subkeys would take
// a shared tree: at or above Software\Microsoft, Software\Classes, a shared
// class key, Software\Policies, Software\Wow6432Node or the record roots of
// this system, or anywhere in SYSTEM, SAM, SECURITY or HARDWARE.
bool IsSharedRegistryTree(HKEY root, const std::string& key_path);

// The kinds of path records.
enum class PathRecord {
  kInstalledFile,       // an Installed Components destination
  kFile,                // a Files record
  kDirectory,           // a Directories record, removed only when empty
  kRecursiveDirectory,  // a Directories record with "\*"
};

// Checks a recorded path before anything is removed (or recorded). A path
// must be absolute (a drive or a share, no "\\?\" or device form, no stream
// name); "..", "/" and short names are resolved first and `*resolved` gets
// the full long form. Files records inside the Windows folder, recursive
// directories at, above or inside it and protected directories are refused.
// Returns "" when accepted, else the reason for the log.
std::string RefusedRecordPath(const std::string& path, PathRecord kind, std::string* resolved);

}  // namespace common
