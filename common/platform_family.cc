/*
 * Tells 9x from NT by GetVersionExA, with an override for tests that CurrentPlatformFamily
 * consults first and the other queries honour through it.
 */
#include "common/platform_family.h"

#include <windows.h>

#include "framework/test_seam.h"

namespace common {
namespace {

fw::TestSeam<std::optional<PlatformFamily>>& Override() {
  static fw::TestSeam<std::optional<PlatformFamily>> family;
  return family;
}

OSVERSIONINFOA SystemVersion() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  // A failed call counts as NT; the zeroed major version then makes IsNt5OrLater false.
  if (!::GetVersionExA(&info)) info.dwPlatformId = VER_PLATFORM_WIN32_NT;
  return info;
}

}  // namespace

PlatformFamily CurrentPlatformFamily() {
  if (const std::optional<PlatformFamily> family = Override().Get()) return *family;
  return SystemVersion().dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? PlatformFamily::kWindows9x
                                                                    : PlatformFamily::kNt;
}

bool IsWindows9x() { return CurrentPlatformFamily() == PlatformFamily::kWindows9x; }

// An override changes only the family; the major version still comes from the system.
bool IsNt5OrLater() { return !IsWindows9x() && SystemVersion().dwMajorVersion >= 5; }

void SetPlatformFamilyForTesting(std::optional<PlatformFamily> family) { Override().Set(family); }

}  // namespace common
