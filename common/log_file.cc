#include "common/log_file.h"

#include <cstdarg>

#include "framework/strings.h"

namespace common {
namespace {

// A byte range far beyond any log's end, locked by every writer of the file
// (any handle, any process) around finding the end and writing there.
OVERLAPPED WriterLockRange() {
  OVERLAPPED range = {};
  range.Offset = 0xFFFFFFFEu;
  range.OffsetHigh = 0x7FFFFFFFu;
  return range;
}

}  // namespace

LogFile::LogFile(const std::string& path) {
  file_.reset(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void LogFile::Write(const std::string& text) {
  if (!file_ || text.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  OVERLAPPED range = WriterLockRange();
  const bool locked = ::LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range);
  const LARGE_INTEGER zero = {};
  DWORD written = 0;
  if (::SetFilePointerEx(file_.get(), zero, nullptr, FILE_END)) {
    ::WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  range = WriterLockRange();
  if (locked) ::UnlockFileEx(file_.get(), 0, 1, 0, &range);
}

void LogLine(LogFile* log, const char* format, ...) {
  if (!log || !log->is_open()) return;
  va_list args;
  va_start(args, format);
  const std::string line = fw::FormatTextV(format, args);
  va_end(args);
  log->Write(line);
}

}  // namespace common
