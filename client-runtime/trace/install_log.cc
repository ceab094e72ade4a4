#include "client-runtime/trace/install_log.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include "common/install_records.h"
#include "framework/reg_key.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

bool LogSwitchIsOn() {
  fw::RegKey toolkit;
  if (FAILED(toolkit.Open(HKEY_CURRENT_USER, common::kRecordRoot, KEY_QUERY_VALUE)) &&
      FAILED(toolkit.Open(HKEY_LOCAL_MACHINE, common::kRecordRoot, KEY_QUERY_VALUE))) {
    return false;
  }
  DWORD value = 0;
  return SUCCEEDED(toolkit.ReadDword(kLogInstallValue, &value)) && value != 0;
}

}  // namespace

fw::UniqueHandle OpenInstallLog() {
  if (!LogSwitchIsOn()) return fw::UniqueHandle();
  // Append access: every write goes to the end of the file as it is then, so
  // controls holding their own handles never overwrite each other's lines.
  return fw::UniqueHandle(::CreateFileA(kInstallLogPath, FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
}

void WriteTraceLine(HANDLE log, const char* format, ...) {
  if (!log || log == INVALID_HANDLE_VALUE) return;
  va_list args;
  va_start(args, format);
  // A buffer of this call's own: controls on other threads format at the same time.
  const std::string line = fw::FormatTextV(format, args);
  va_end(args);
  // NOTE: Wine appends by seeking to the end and then writing, so handles of
  // one process to the same file take turns.
  static std::mutex write_turn;
  const std::lock_guard<std::mutex> turn(write_turn);
  DWORD written = 0;
  ::WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace wexlor
