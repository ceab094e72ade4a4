/*
 * Deletes what it can at once and hands the rest to the system's restart list. The file and
 * directory routines pass what they could not delete to SetFileToDeleteAfterReboot, which first
 * cancels older entries for the path and then adds one through MoveFileExA or, on 9x, wininit.ini.
 * The counts returned are of scheduled items and add up through the recursion. A directory is
 * handled after its contents, because it can only be removed once it is empty.
 */
#include "common/file_removal.h"

#include <io.h>

#include "common/file_paths.h"
#include "common/pending_deletion_list.h"
#include "common/pending_operations.h"
#include "framework/unique_resource.h"

namespace common {
namespace {

constexpr char kLanguagePlaceholder[] = "$LANGUAGE_CODE$";
constexpr const char* kLanguageCodes[] = {"deu", "eng", "esp", "fra", "ita", "prt"};

// Falls back to `path` itself when the system has no short form to give, as for a file that does
// not exist, or when the result does not fit the buffer.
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

bool WriteAll(HANDLE file, const std::string& text) {
  DWORD written = 0;
  return ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

bool ScheduleInWininit(const std::string& path) {
  const std::string ini = WindowsDirectoryFile("wininit.ini");
  if (ini.empty()) return false;
  // Share mode 0 keeps other programs from opening the file between the read and the rewrite.
  fw::UniqueHandle file(::CreateFileA(ini.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string text;
  if (file) {
    if (!ReadSmallFile(file.get(), kMaxPendingListBytes, &text)) return false;
  } else {
    // CREATE_NEW fails when the file exists, so a wininit.ini that is there but could not be
    // opened is not replaced by a list holding just this entry.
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

// Empty, "\", "X:", "X:\" and "\\server\share": what a recursive delete must
// never be given.
bool IsRootOrDrive(const std::string& path) {
  // Trailing backslashes go first, so "C:\\" is tested as "C:" and a path of nothing but
  // backslashes counts as a root.
  const size_t end = path.find_last_not_of('\\');
  if (end == std::string::npos) return true;
  const std::string trimmed = path.substr(0, end + 1);
  if (trimmed.size() == 2 && trimmed[1] == ':') return true;
  if (trimmed.compare(0, 2, "\\\\") != 0) return false;
  // In "\\srv\share\dir" this finds the backslash at index 5, and another one follows, so the path
  // may be deleted. "\\srv\share" has none after index 5 and is refused.
  const size_t share = trimmed.find('\\', 2);
  return share == std::string::npos || trimmed.find('\\', share + 1) == std::string::npos;
}

bool IsDirectoryLink(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Removes `directory` itself, scheduling it when that fails; 1 when scheduled.
int RemoveDirectoryOrSchedule(const std::string& directory, LogFile* log) {
  if (::RemoveDirectoryA(directory.c_str())) return 0;
  SetFileToDeleteAfterReboot(directory, log);
  return 1;
}

int DeleteTree(const std::string& directory, LogFile* log) {
  LogLine(log, "        DeleteDirectoryRecursive called for [%s]\r\n", directory.c_str());
  WIN32_FIND_DATAA entry;
  fw::UniqueFind find(::FindFirstFileA((directory + "\\*.*").c_str(), &entry));
  if (!find) return 0;
  int count = 0;
  do {
    const std::string name = entry.cFileName;
    // Following ".." would climb out of the tree and delete its parent's contents.
    if (name == "." || name == "..") continue;
    const std::string child = directory + "\\" + name;
    // Tested before the plain directory case, because a link carries the directory attribute too.
    // Recursing into it would delete files of the link's target, outside this tree.
    if (IsDirectoryLink(entry.dwFileAttributes)) {
      count += RemoveDirectoryOrSchedule(child, log);
    } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      count += DeleteTree(child, log);
    } else {
      count += DeleteFileOrScheduleAtRestart(child, log);
    }
  } while (::FindNextFileA(find.get(), &entry));
  // An open search keeps a handle on the directory, which would stop RemoveDirectoryA from taking
  // it away at once.
  find.reset();
  return count + RemoveDirectoryOrSchedule(directory, log);
}

}  // namespace

int DeleteFileOrScheduleAtRestart(const std::string& path, LogFile* log) {
  // Mode 0 tests for existence alone, so a missing file returns 0 and is not scheduled.
  if (_access(path.c_str(), 0) != 0) return 0;
  const BOOL deleted = ::DeleteFileA(path.c_str());
  if (deleted) {
    LogLine(log, "      DeleteFile was called and returned: %x. OK.\r\n",
            static_cast<unsigned>(deleted));
    return 0;
  }
  // Read before scheduling, whose own system calls could replace the thread's last error.
  const DWORD error = ::GetLastError();
  SetFileToDeleteAfterReboot(path, log);
  LogLine(
      log, "      [%s] DeleteFile was called and returned: %x. GetLastError() = %ld - Will delete "
      "after reboot\r\n",
      path.c_str(), 0u, static_cast<long>(error));
  return 1;
}

bool SetFileToDeleteAfterReboot(const std::string& path, LogFile* log) {
  RemoveFileFromPendingFileOperations(path, log);
  LogLine(log, "      SetFileToDeleteAfterReboot called for: %s.\r\n", path.c_str());
  if (!IsWindows9x()) {
    ::MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return true;
  }
  return ScheduleInWininit(path);
}

void RemoveFileFromPendingFileOperations(const std::string& path, LogFile* log) {
  // Arguments are evaluated before LogLine can see a null log, so this check saves the short-name
  // lookup when nothing is logged.
  if (log) {
    LogLine(log, "      RemoveFileFromPendingFileOperations called for: %s - short name: %s.\r\n",
            ToLowerAscii(path).c_str(), ToLowerAscii(ShortPathOr(path)).c_str());
  }
  PendingDeletionList(log).Cancel(path);
}

int DeleteDirectoryRecursive(const std::string& directory, LogFile* log) {
  if (IsRootOrDrive(directory)) return 0;
  const DWORD attributes = ::GetFileAttributesA(directory.c_str());
  // DeleteTree checks the entries it finds, not the directory it is given, so a link passed in by
  // the caller has to be caught here.
  if (attributes != INVALID_FILE_ATTRIBUTES && IsDirectoryLink(attributes)) {
    LogLine(log, "        DeleteDirectoryRecursive called for [%s]\r\n", directory.c_str());
    return RemoveDirectoryOrSchedule(directory, log);
  }
  return DeleteTree(directory, log);
}

int DeleteLanguageVariants(const std::string& pattern, LogFile* log) {
  const std::string placeholder = kLanguagePlaceholder;
  int count = 0;
  for (const char* code : kLanguageCodes) {
    std::string path = pattern;
    // Each code has three letters, so resuming at + 3 skips the text just inserted:
    // "a_$LANGUAGE_CODE$.dll" becomes "a_deu.dll" and the search goes on at ".dll".
    for (size_t at = path.find(placeholder); at != std::string::npos;
         at = path.find(placeholder, at + 3)) {
      path.replace(at, placeholder.size(), code);
    }
    count += DeleteFileOrScheduleAtRestart(path, log);
  }
  return count;
}

}  // namespace common
