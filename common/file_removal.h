// Deletes files and directories, scheduling what is in use for deletion at
// the next restart (NT: pending rename operations; 9x: wininit.ini), and takes
// files back out of that schedule. Each routine traces into `log` (null: no
// log). Two writers of the pending list at once may lose each other's edits.
#pragma once

#include <windows.h>

#include <string>

#include "common/log_file.h"
#include "common/platform_family.h"  // IsWindows9x

namespace common {

// 1 when the file existed, could not be deleted and was scheduled for deletion
// at restart; 0 when it was deleted or did not exist.
int DeleteFileOrScheduleAtRestart(const std::string& path, LogFile* log);

// Schedules `path` for deletion at the next restart, listing it only once.
// Returns false only on 9x when wininit.ini can be neither opened nor created
// (or is too large to rewrite safely).
bool SetFileToDeleteAfterReboot(const std::string& path, LogFile* log);

// Takes every pending deletion of `path` (or of its short form) out of the
// platform's list: PendingDeletionList::Cancel on a list of its own. Callers
// with many paths keep one PendingDeletionList instead.
void RemoveFileFromPendingFileOperations(const std::string& path, LogFile* log);

// Deletes `directory` with everything in it; returns how many files and
// directories had to be scheduled for deletion at restart. A directory link
// (junction or symbolic link) is removed itself, never entered. Empty,
// drive-only and root paths are refused (0, nothing deleted).
int DeleteDirectoryRecursive(const std::string& directory, LogFile* log);

// DeleteFileOrScheduleAtRestart on `pattern` with every "$LANGUAGE_CODE$"
// replaced by "deu", "eng", "esp", "fra", "ita" and "prt" in turn; returns the
// sum of the results.
int DeleteLanguageVariants(const std::string& pattern, LogFile* log);

}  // namespace common
