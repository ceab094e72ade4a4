// Shared by the runner's probe programs.
#pragma once

#include <windows.h>

// True when <path> did not exist yet; creates it, so a later run sees false.
inline bool FirstRun(const char* path) {
  const HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}
