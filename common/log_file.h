// An append-only trace file that threads may share.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "framework/unique_resource.h"

namespace common {

// Every line is formatted in a buffer of its own call and written with one
// WriteFile at the end of the file, so lines of two threads, or of two
// objects on one file, never mix. Lines carry their own "\r\n".
class LogFile {
 public:
  // Opens `path` for appending, creating it when missing; is_open() tells
  // whether that worked. Others may read and append meanwhile.
  explicit LogFile(const std::string& path);
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool is_open() const { return static_cast<bool>(file_); }

  // Appends `text` as it stands; nothing when the file is not open.
  void Write(const std::string& text);

 private:
  std::mutex mutex_;
  fw::UniqueHandle file_;
};

// Formats one line printf-style and appends it to `log`; a null `log` means
// no log.
void LogLine(LogFile* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace common
