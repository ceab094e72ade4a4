#include "common/file_removal.h"

#include <io.h>

#include <cstdarg>
#include <vector>

#include "common/pending_operations.h"
#include "framework/strings.h"
#include "framework/unique_resource.h"

namespace common {
namespace {

constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";
constexpr char kLanguagePlaceholder[] = "$LANGUAGE_CODE$";
constexpr const char* kLanguageCodes[] = {"deu", "eng", "esp", "fra", "ita", "prt"};

HANDLE& LogHandle() {
  static HANDLE file = nullptr;
  return file;
}

std::string ShortPathOr(const std::string& path) {
  char buffer[MAX_PATH];
  const DWORD length = ::GetShortPathNameA(path.c_str(), buffer, sizeof(buffer));
  if (length == 0 || length >= sizeof(buffer)) return path;
  return std::string(buffer, length);
}

std::string WindowsDirectoryFile(const char* name) {
  char buffer[MAX_PATH];
  const UINT length = ::GetWindowsDirectoryA(buffer, sizeof(buffer));
  if (length == 0 || length >= sizeof(buffer)) return std::string();
  return std::string(buffer, length) + "\\" + name;
}

// Reads the whole file from its start, or fails when it holds more than
// kMaxPendingListBytes (it is then left as it is).
bool ReadSmallFile(HANDLE file, std::string* text) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size) || size.QuadPart > static_cast<LONGLONG>(kMaxPendingListBytes)) {
    return false;
  }
  std::string data(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!data.empty() &&
      !::ReadFile(file, &data[0], static_cast<DWORD>(data.size()), &read, nullptr)) {
    return false;
  }
  data.resize(read);
  *text = data;
  return true;
}

bool WriteAll(HANDLE file, const std::string& text) {
  DWORD written = 0;
  return ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

bool ScheduleInWininit(const std::string& path) {
  const std::string ini = WindowsDirectoryFile("wininit.ini");
  if (ini.empty()) return false;
  fw::UniqueHandle file(::CreateFileA(ini.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string text;
  if (file) {
    if (!ReadSmallFile(file.get(), &text)) return false;
  } else {
    file.reset(::CreateFileA(ini.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
  }
  // The text only grows, so writing it from the start needs no truncation.
  text = AddWininitDeletion(text, ShortPathOr(path));
  ::SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
  WriteAll(file.get(), text);
  return true;
}

void RemoveFromNtList(const std::string& path, const std::string& short_name) {
  fw::UniqueHkey key;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_ALL_ACCESS, key.put()) !=
      ERROR_SUCCESS) {
    return;
  }
  // A list larger than the buffer does not read and stays as it is.
  std::vector<char> buffer(kMaxPendingListBytes + 1, '\0');
  DWORD size = kMaxPendingListBytes;
  if (::RegQueryValueExA(key.get(), kPendingValue, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
    return;
  }
  int matches = 0;
  const std::string kept =
      RemoveFromPendingRenames(std::string(buffer.data(), size), path, short_name, &matches);
  for (int i = 0; i < matches; ++i) WriteLogLine("          Found file. -- Will be removed.\r\n");
  ::RegSetValueExA(key.get(), kPendingValue, 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(kept.data()), static_cast<DWORD>(kept.size()));
}

void RemoveFromWininit(const std::string& path, const std::string& short_name) {
  const std::string ini = WindowsDirectoryFile("WININIT.INI");
  if (ini.empty()) return;
  std::string text;
  {
    fw::UniqueHandle file(::CreateFileA(ini.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !ReadSmallFile(file.get(), &text)) return;
  }
  if (!RemoveWininitLine(&text, path, short_name)) return;
  fw::UniqueHandle file(::CreateFileA(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) WriteAll(file.get(), text);
}

}  // namespace

void SetCurrentLog(HANDLE file) { LogHandle() = file; }

void WriteLogLine(const char* format, ...) {
  const HANDLE file = LogHandle();
  if (!file || file == INVALID_HANDLE_VALUE) return;
  va_list args;
  va_start(args, format);
  const std::string line = fw::FormatTextV(format, args);
  va_end(args);
  if (line.empty()) return;
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

int DeleteFileOrScheduleAtRestart(const std::string& path) {
  if (_access(path.c_str(), 0) != 0) return 0;
  const BOOL deleted = ::DeleteFileA(path.c_str());
  if (deleted) {
    WriteLogLine("      DeleteFile was called and returned: %x. OK.\r\n",
                 static_cast<unsigned>(deleted));
    return 0;
  }
  const DWORD error = ::GetLastError();
  SetFileToDeleteAfterReboot(path);
  WriteLogLine(
      "      [%s] DeleteFile was called and returned: %x. GetLastError() = %ld - Will delete "
      "after reboot\r\n",
      path.c_str(), 0u, static_cast<long>(error));
  return 1;
}

bool SetFileToDeleteAfterReboot(const std::string& path) {
  RemoveFileFromPendingFileOperations(path);
  WriteLogLine("      SetFileToDeleteAfterReboot called for: %s.\r\n", path.c_str());
  if (!IsWindows9x()) {
    ::MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return true;
  }
  return ScheduleInWininit(path);
}

bool RemoveFileFromPendingFileOperations(const std::string& path) {
  const std::string lower_path = ToLowerAscii(path);
  const std::string lower_short = ToLowerAscii(ShortPathOr(path));
  WriteLogLine("      RemoveFileFromPendingFileOperations called for: %s - short name: %s.\r\n",
               lower_path.c_str(), lower_short.c_str());
  if (IsWindows9x()) {
    RemoveFromWininit(lower_path, lower_short);
  } else {
    RemoveFromNtList(lower_path, lower_short);
  }
  return true;
}

int DeleteDirectoryRecursive(const std::string& directory) {
  WriteLogLine("        DeleteDirectoryRecursive called for [%s]\r\n", directory.c_str());
  WIN32_FIND_DATAA entry;
  fw::UniqueFind find(::FindFirstFileA((directory + "\\*.*").c_str(), &entry));
  if (!find) return 0;
  int count = 0;
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    const std::string child = directory + "\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      count += DeleteDirectoryRecursive(child);
    } else {
      count += DeleteFileOrScheduleAtRestart(child);
    }
  } while (::FindNextFileA(find.get(), &entry));
  find.reset();
  if (!::RemoveDirectoryA(directory.c_str())) {
    SetFileToDeleteAfterReboot(directory);
    ++count;
  }
  return count;
}

int DeleteLanguageVariants(const std::string& pattern) {
  const std::string placeholder = kLanguagePlaceholder;
  int count = 0;
  for (const char* code : kLanguageCodes) {
    std::string path = pattern;
    for (size_t at = path.find(placeholder); at != std::string::npos;
         at = path.find(placeholder, at + 3)) {
      path.replace(at, placeholder.size(), code);
    }
    count += DeleteFileOrScheduleAtRestart(path);
  }
  return count;
}

}  // namespace common
