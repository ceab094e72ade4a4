/*
 * Reads files and lists folders through the ANSI Win32 calls. A failed system call comes back as
 * false or an empty list, without its error code.
 */
#include "package-handler/windows_file_system.h"

#include <windows.h>

#include <algorithm>

#include "framework/unique_resource.h"
#include "package-handler/package_file_io.h"

namespace tarvik {

bool WindowsFileSystem::ReadFile(const std::string& path, size_t limit, std::string* text) const {
  text->clear();
  const fw::UniqueHandle file = OpenForReading(path);
  LARGE_INTEGER size;
  if (!file || !::GetFileSizeEx(file.get(), &size)) return false;
  // The Win32 call counts in a DWORD, hence the MAXDWORD cap. A longer file is cut without
  // failure: 10,000 bytes with a limit of 4,096 give 4,096 and true.
  const DWORD wanted = static_cast<DWORD>(
      std::min<ULONGLONG>({static_cast<ULONGLONG>(size.QuadPart), limit, MAXDWORD}));
  text->resize(wanted);
  DWORD read = 0;
  // An empty file or a zero limit succeeds without a read.
  const bool ok = wanted == 0 || ::ReadFile(file.get(), text->data(), wanted, &read, nullptr);
  text->resize(ok ? read : 0);
  return ok;
}

bool WindowsFileSystem::IsFile(const std::string& path) const {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<FolderEntry> WindowsFileSystem::ListFolder(const std::string& folder) const {
  std::vector<FolderEntry> entries;
  // An empty folder means the current directory; a bare "\*" would list the root of the drive.
  const std::string pattern = folder.empty() ? std::string("*") : folder + "\\*";
  WIN32_FIND_DATAA found;
  fw::UniqueFind find(::FindFirstFileA(pattern.c_str(), &found));
  if (!find) return entries;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (::FindNextFileA(find.get(), &found));
  return entries;
}

const FileSystem& WindowsFiles() {
  // Built on the first call and kept until exit, so callers may hold the reference.
  static const WindowsFileSystem files;
  return files;
}

}  // namespace tarvik
