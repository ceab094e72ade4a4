#include "uninstall/removal_safety.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "common/file_paths.h"
#include "common/pending_operations.h"

namespace wexlor {
namespace {

// Full, long, lower-case form without a trailing backslash; "" when the path
// cannot be resolved.
std::string Canonical(const std::string& path) {
  char full[MAX_PATH] = {};
  const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return "";
  char long_form[MAX_PATH] = {};
  const DWORD long_length = ::GetLongPathNameA(full, long_form, MAX_PATH);
  std::string result = long_length > 0 && long_length < MAX_PATH ? long_form : full;
  common::DropTrailingBackslash(&result);
  return common::ToLowerAscii(result);
}

bool IsRoot(const std::string& canonical) {
  if (canonical.size() <= 2) return true;  // "c:" or worse
  if (canonical.compare(0, 2, "\\\\") != 0) return false;
  // \\server\share: at most three backslashes after the first two.
  size_t separators = 0;
  for (size_t i = 2; i < canonical.size(); ++i) separators += canonical[i] == '\\';
  return separators < 2;
}

std::vector<std::string> ProtectedFolders() {
  std::vector<std::string> folders;
  char buffer[MAX_PATH] = {};
  if (::GetWindowsDirectoryA(buffer, MAX_PATH)) folders.push_back(buffer);
  if (::GetSystemDirectoryA(buffer, MAX_PATH)) folders.push_back(buffer);
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
    const DWORD length = ::GetEnvironmentVariableA(variable, buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH) folders.push_back(buffer);
  }
  // Every shell folder that maps to the file system, for this user and all.
  for (int csidl = 0; csidl <= 0x3F; ++csidl) {
    if (SUCCEEDED(::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
      folders.push_back(buffer);
    }
  }
  return folders;
}

// The folder that holds the profiles: the one above the user's own.
std::string ProfilesFolder() {
  char buffer[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
    return "";
  }
  const std::string profile = Canonical(buffer);
  const size_t slash = profile.rfind('\\');
  return slash == std::string::npos || IsRoot(profile.substr(0, slash)) ? ""
                                                                        : profile.substr(0, slash);
}

}  // namespace

bool IsProtectedDirectory(const std::string& directory) {
  const std::string path = Canonical(directory);
  if (path.empty() || IsRoot(path)) return true;
  for (const std::string& folder : ProtectedFolders()) {
    if (Canonical(folder) == path) return true;
  }
  const std::string profiles = ProfilesFolder();
  if (!profiles.empty() && (path == profiles || (path.compare(0, profiles.size() + 1,
                                                              profiles + "\\") == 0 &&
                                                 path.find('\\', profiles.size() + 1) ==
                                                     std::string::npos))) {
    return true;
  }
  return false;
}

bool IsKeyDeepEnoughToDelete(const std::string& key_path) {
  size_t levels = 0;
  size_t begin = 0;
  while (begin <= key_path.size()) {
    const size_t end = std::min(key_path.find('\\', begin), key_path.size());
    if (end == begin) return false;
    ++levels;
    begin = end + 1;
  }
  return levels >= 2;
}

}  // namespace wexlor
