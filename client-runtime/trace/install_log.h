// The control's trace of its decisions: switched on by the "LogInstall" value
// of Software\Corvane\VOXL, written to one fixed file that only grows.
#pragma once

#include <windows.h>

#include "framework/unique_resource.h"

namespace wexlor {

inline constexpr char kInstallLogPath[] = "c:\\wexlor_install.txt";
inline constexpr char kLogInstallValue[] = "LogInstall";

// Reads "LogInstall" (a DWORD) from Software\Corvane\VOXL of HKEY_CURRENT_USER,
// or of HKEY_LOCAL_MACHINE only when the user's key does not open. When it is
// nonzero, opens kInstallLogPath for appending, creating it when missing.
// Returns no handle when the switch is off or the file cannot be opened.
fw::UniqueHandle OpenInstallLog();

// Formats one line printf-style and writes it to `log` in one call, at the
// file's current end; nothing is added, so `format` carries its own "\r\n".
// Does nothing when `log` is null; a failed write is ignored.
void WriteTraceLine(HANDLE log, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace wexlor
