/*
 * Decides whether a path lies in a Startup folder by bringing both to one spelling first.
 * LongFullPath removes `..` and expands short names on each side, and IsAtOrBelow then compares
 * the results.
 */
#include "package-handler/startup_folders.h"

#include <windows.h>
#include <shlobj.h>

#include "package-handler/format/destinations.h"

namespace tarvik {
namespace {

// `path` made full, with the long names of the part of it that exists.
std::string LongFullPath(const std::string& path) {
  char full[MAX_PATH] = {};
  const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return path;
  std::string head = full;
  std::string tail;
  // GetLongPathNameA fails for missing files, so trailing parts move to `tail` until `head`
  // exists: "c:\progra~1\new.lnk" is resolved as "c:\progra~1" plus "\new.lnk".
  for (;;) {
    char long_name[MAX_PATH] = {};
    const DWORD size = ::GetLongPathNameA(head.c_str(), long_name, MAX_PATH);
    if (size != 0 && size < MAX_PATH) {
      std::string resolved = long_name;
      // A drive root keeps its backslash and `tail` starts with one; drop one of them.
      if (!resolved.empty() && resolved.back() == '\\' && !tail.empty()) resolved.pop_back();
      return resolved + tail;
    }
    const size_t cut = head.find_last_of('\\');
    if (cut == std::string::npos || cut + 1 >= head.size()) return full;
    tail = head.substr(cut) + tail;
    head.erase(cut);
    // "c:" alone would mean that drive's current directory.
    if (head.size() == 2 && head[1] == ':') head += '\\';
  }
}

}  // namespace

bool IsInStartupFolder(const std::string& path) {
  const std::string resolved = LongFullPath(path);
  for (const int folder :
       {CSIDL_STARTUP, CSIDL_COMMON_STARTUP, CSIDL_ALTSTARTUP, CSIDL_COMMON_ALTSTARTUP}) {
    char startup[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathA(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, startup)) ||
        !startup[0]) {
      continue;
    }
    if (package_format::IsAtOrBelow(resolved, LongFullPath(startup))) return true;
  }
  return false;
}

}  // namespace tarvik
