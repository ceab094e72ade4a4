// Removes a deployed product: everything its install records name under
// HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE, the records, its legacy key and
// its Add/Remove entries, with a progress window and an optional log.
#pragma once

#include <memory>
#include <string>

#include "common/log_file.h"

namespace wexlor {

// Uninstall log, written while "LogUninstall" (HKCU, else HKLM
// Software\Corvane\VOXL) is nonzero; created anew by every run.
inline constexpr char kUninstallLogPath[] = "c:\\wexlor_uninstall.txt";

// The log of one run, created anew, or null when "LogUninstall" is off or
// the file cannot be created.
std::unique_ptr<common::LogFile> OpenUninstallLog();

// Best effort: every item is tried, failures are logged; records that name
// what no product may remove are logged and kept. Returns how many files and
// directories were left for deletion at the next restart; 0, with nothing
// removed, for a product key that does not name one key.
int RemoveInstalledProduct(const std::string& product);

}  // namespace wexlor
