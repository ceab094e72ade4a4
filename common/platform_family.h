// The operating-system family: Windows 9x or NT. Tests can pretend either.
#pragma once

#include <optional>

namespace common {

enum class PlatformFamily { kNt, kWindows9x };

// Windows 9x when GetVersionExA reports the 9x platform identifier (1), else
// NT; or what a test set.
PlatformFamily CurrentPlatformFamily();
bool IsWindows9x();
// True on the NT family from major version 5 (Windows 2000) on; false on 9x,
// also when a test pretends 9x.
bool IsNt5OrLater();

// Tests only: every later query answers `family`; nullopt restores the real
// answer. Process-wide.
void SetPlatformFamilyForTesting(std::optional<PlatformFamily> family);

}  // namespace common
