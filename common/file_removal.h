// Deletes files and directories, scheduling what is in use for deletion at
// the next restart (NT: pending rename operations; 9x: wininit.ini), and takes
// files back out of that schedule. Not safe to run concurrently in a module.
#pragma once

#include <windows.h>

#include <string>

#include "common/platform_family.h"  // IsWindows9x

namespace common {

// The module's current log: lines of these routines (and of their callers,
// through WriteLogLine) go to `file` as they stand; null closes nothing and
// stops logging. The handle stays the caller's.
void SetCurrentLog(HANDLE file);
// Formats one line printf-style and writes it to the current log, if any. The
// text carries its own line break.
void WriteLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 1 when the file existed, could not be deleted and was scheduled for deletion
// at restart; 0 when it was deleted or did not exist.
int DeleteFileOrScheduleAtRestart(const std::string& path);

// Schedules `path` for deletion at the next restart, listing it only once.
// Returns false only on 9x when wininit.ini can be neither opened nor created
// (or is too large to rewrite safely).
bool SetFileToDeleteAfterReboot(const std::string& path);

// Takes every pending deletion of `path` (or of its short form) out of the
// platform's list. Changes nothing when the list cannot be read. Always true.
bool RemoveFileFromPendingFileOperations(const std::string& path);

// Deletes `directory` with everything in it; returns how many files and
// directories had to be scheduled for deletion at restart.
int DeleteDirectoryRecursive(const std::string& directory);

// DeleteFileOrScheduleAtRestart on `pattern` with every "$LANGUAGE_CODE$"
// replaced by "deu", "eng", "esp", "fra", "ita" and "prt" in turn; returns the
// sum of the results.
int DeleteLanguageVariants(const std::string& pattern);

}  // namespace common
