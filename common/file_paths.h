// Small rules for backslash-separated paths, and file system tests on them.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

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

// Reads an open file from its current position to its end, or fails when it
// holds more than `max_bytes` (nothing is read then).
inline bool ReadSmallFile(HANDLE file, size_t max_bytes, std::string* text) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size) || size.QuadPart > static_cast<LONGLONG>(max_bytes)) {
    return false;
  }
  std::string data(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!data.empty() &&
      !::ReadFile(file, &data[0], static_cast<DWORD>(data.size()), &read, nullptr)) {
    return false;
  }
  data.resize(read);
  *text = std::move(data);
  return true;
}

}  // namespace common
