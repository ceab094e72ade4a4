// The operating-system family: Windows 9x or NT. Tests can pretend either.
#pragma once

#include <optional>

namespace common {

enum class PlatformFamily { kNt, kWindows9x };

// Windows 9x when GetVersionExA reports the 9x platform identifier (1), else
// NT; or what a test set.
PlatformFamily CurrentPlatformFamily();
bool IsWindows9x();

// Tests only: every later query answers `family`; nullopt restores the real
// answer. Process-wide.
void SetPlatformFamilyForTesting(std::optional<PlatformFamily> family);

}  // namespace common
