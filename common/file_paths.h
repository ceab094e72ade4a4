// Small rules for backslash-separated paths, and file system tests on them.
#pragma once

#include <windows.h>

#include <string>

namespace common {

// Drops one trailing backslash of `*path`, if there is one.
inline void DropTrailingBackslash(std::string* path) {
  if (!path->empty() && path->back() == '\\') path->pop_back();
}

// `path` without one trailing backslash.
inline std::string WithoutTrailingBackslash(std::string path) {
  DropTrailingBackslash(&path);
  return path;
}

// The part after the last backslash; all of `path` when there is none.
inline std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when `path` names an existing file or directory.
inline bool PathExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// True when `path` names an existing directory.
inline bool IsDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace common
