#include "common/removal_rules.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "common/file_paths.h"
#include "common/install_records.h"
#include "common/pending_operations.h"
#include "common/registry_paths.h"

namespace common {
namespace {

// Full, long form without a trailing backslash; "" when the path cannot be
// resolved. The long form needs the path to exist; otherwise the full form.
std::string LongFullPath(const std::string& path) {
  char full[MAX_PATH] = {};
  const DWORD length = ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return "";
  char long_form[MAX_PATH] = {};
  const DWORD long_length = ::GetLongPathNameA(full, long_form, MAX_PATH);
  std::string result = long_length > 0 && long_length < MAX_PATH ? long_form : full;
  DropTrailingBackslash(&result);
  return result;
}

// The same in lower case, for comparing.
std::string Canonical(const std::string& path) { return ToLowerAscii(LongFullPath(path)); }

// True when `path` equals `folder` or lies below it; both canonical.
bool IsAtOrInside(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '\\');
}

// A drive path ("c:\...") or a share path ("\\server\share..."); no
// "\\?\" or "\\.\" form, no stream name after the drive's colon.
bool IsPlainAbsolutePath(const std::string& path) {
  bool absolute = false;
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
    const char drive = static_cast<char>(path[0] | 0x20);
    absolute = drive >= 'a' && drive <= 'z';
  } else if (path.size() >= 3 && path[0] == '\\' && path[1] == '\\') {
    absolute = path[2] != '?' && path[2] != '.' && path[2] != '\\';
  }
  return absolute && path.find(':', 2) == std::string::npos &&
         path.find_first_of("*?\"<>|") == std::string::npos;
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

bool IsSharedClassKey(const std::string& name) {
  static const char* const kShared[] = {
      "CLSID", "Interface", "TypeLib", "AppID", "*", "Directory", "Folder", "Drive",
      "AllFilesystemObjects", "SystemFileAssociations", "Applications", "MIME", "Unknown",
      "Protocols", "Component Categories", "FileType", "Network", "Printers", "Installer",
      "Local Settings", "Wow6432Node", "DirectShow", "Media Type", "Media Interfaces",
      "exefile", "comfile", "batfile", "cmdfile", "lnkfile", "piffile", "scrfile",
      "dllfile", ".exe", ".com", ".bat", ".cmd", ".lnk", ".pif", ".scr", ".dll", "http", "https",
      "file", "ftp", "mailto"};
  const std::string lower = ToLowerAscii(name);
  for (const char* shared : kShared) {
    if (lower == ToLowerAscii(shared)) return true;
  }
  return false;
}

bool IsSharedRegistryTree(HKEY root, const std::string& key_path) {
  const std::string path = ToLowerAscii(WithoutTrailingBackslash(key_path));
  const std::string first = path.substr(0, path.find('\\'));
  for (const char* system : {"system", "sam", "security", "hardware"}) {
    if (first == system) return true;
  }
  std::vector<std::string> shared = {"software\\microsoft", "software\\classes",
                                     "software\\policies", "software\\wow6432node",
                                     ToLowerAscii(kRecordRoot), ToLowerAscii(kLegacyProductRoot)};
  if (root == HKEY_CLASSES_ROOT && IsSharedClassKey(path)) return true;
  const std::string classes = "software\\classes\\";
  if (path.compare(0, classes.size(), classes) == 0 &&
      IsSharedClassKey(path.substr(classes.size()))) {
    return true;
  }
  for (const std::string& tree : shared) {
    // At the tree, or above it.
    if (path == tree || (tree.size() > path.size() && tree.compare(0, path.size(), path) == 0 &&
                         tree[path.size()] == '\\')) {
      return true;
    }
  }
  return false;
}

std::string RefusedRecordPath(const std::string& path, PathRecord kind, std::string* resolved) {
  std::string slashed = path;
  for (char& c : slashed) {
    if (c == '/') c = '\\';
  }
  if (!IsPlainAbsolutePath(slashed)) return "not a plain absolute path";
  const std::string full = LongFullPath(slashed);
  if (full.empty()) return "cannot be resolved";
  const std::string canonical = ToLowerAscii(full);
  char buffer[MAX_PATH] = {};
  const std::string windows =
      ::GetWindowsDirectoryA(buffer, MAX_PATH) ? Canonical(buffer) : std::string();
  switch (kind) {
    case PathRecord::kInstalledFile:
    case PathRecord::kDirectory:
      break;
    case PathRecord::kFile:
      if (!windows.empty() && IsAtOrInside(canonical, windows)) return "inside the Windows folder";
      break;
    case PathRecord::kRecursiveDirectory:
      if (!windows.empty() && (IsAtOrInside(canonical, windows) ||
                               IsAtOrInside(windows, canonical))) {
        return "at, above or inside the Windows folder";
      }
      if (IsProtectedDirectory(full)) return "a protected folder";
      break;
  }
  *resolved = full;
  return "";
}

}  // namespace common
