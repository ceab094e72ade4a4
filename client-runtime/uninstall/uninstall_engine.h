// Removes a deployed product: everything its install records name under
// HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE, the records, its legacy key and
// its Add/Remove entries, with a progress window and an optional log.
#pragma once

#include <string>

namespace wexlor {

// Uninstall log, written while "LogUninstall" (HKCU, else HKLM
// Software\Corvane\VOXL) is nonzero; created anew by every run.
inline constexpr char kUninstallLogPath[] = "c:\\wexlor_uninstall.txt";

// Best effort: every item is tried, failures are logged. Returns how many
// files and directories were left for deletion at the next restart.
int RemoveInstalledProduct(const std::string& product);

}  // namespace wexlor
