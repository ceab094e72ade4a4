// The rules by which the control's setters change its stored properties.
#pragma once

#include <windows.h>

#include <string>

namespace wexlor {

// Install flags after `InstallationType = type`: per-user (bit 1) for
// DEPLOY_INSTALL_TYPE_PER_USER, all-users (bit 2) for any other value; on
// the Windows 9x family the flags stay as they are.
DWORD WithInstallationType(DWORD flags, long type);

// `flags` with `bit` set or cleared.
DWORD WithFlag(DWORD flags, DWORD bit, bool set);

// What `LanguageCode = requested` stores: the user's language code when the
// language-module selection yields one (without its leading "."), otherwise
// `requested`.
std::string ChosenLanguageCode(const std::string& requested);

}  // namespace wexlor
