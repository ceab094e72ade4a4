// Registry keys whose values the system starts or loads as code.
#pragma once

#include <string_view>

namespace package_format {

// True when `key_path` (a key below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER,
// without its root) is, or lies below, one of the system's autostart keys:
// Run, RunOnce, RunOnceEx, RunServices, RunServicesOnce and
// Policies\Explorer\Run of Software\Microsoft\Windows\CurrentVersion,
// Winlogon, Windows and Image File Execution Options of Windows NT's
// CurrentVersion, the shell's delay-loaded service objects and browser
// helpers, Active Setup, the command processor's AutoRun key, and the
// services and session manager of every control set. Compared without
// regard to ASCII case, with empty components, a Wow6432Node below Software
// and a numbered ControlSetNNN taken as the plain forms.
bool IsAutostartKey(std::string_view key_path);

}  // namespace package_format
