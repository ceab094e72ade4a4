#include "common/platform_family.h"

#include <windows.h>

namespace common {
namespace {

std::optional<PlatformFamily>& Override() {
  static std::optional<PlatformFamily> family;
  return family;
}

}  // namespace

PlatformFamily CurrentPlatformFamily() {
  if (Override()) return *Override();
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (::GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    return PlatformFamily::kWindows9x;
  }
  return PlatformFamily::kNt;
}

bool IsWindows9x() { return CurrentPlatformFamily() == PlatformFamily::kWindows9x; }

void SetPlatformFamilyForTesting(std::optional<PlatformFamily> family) { Override() = family; }

}  // namespace common
