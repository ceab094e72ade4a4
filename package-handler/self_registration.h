// Self-registration of module files and registration of a class's
// in-process server.
#pragma once

#include <windows.h>

#include <string>

#include "common/log_file.h"

namespace tarvik {

// How long a registering program may run before its registration counts as
// failed; it is left running then.
inline constexpr DWORD kRegistrationProgramTimeoutMs = 5 * 60 * 1000;

// Registers the module at `path` under `root` (HKEY_LOCAL_MACHINE,
// HKEY_CURRENT_USER or HKEY_CLASSES_ROOT; null fails). A path holding ".dll"
// is loaded and its DllRegisterServer called (with HKEY_CLASSES_ROOT mapped
// onto the user's classes for HKEY_CURRENT_USER on NT 5 and later); a path
// holding ".exe" is started with -RegServer or -RegServerPerUser and must end
// with exit code 0 within kRegistrationProgramTimeoutMs; any other path
// succeeds without action. The module's directory is the current directory
// while it registers (the previous one comes back afterwards). Returns true
// on success; `cause` (optional) receives S_OK or why it failed: the export's
// result, the program's failing exit code (E_FAIL when it is no HRESULT), or
// the system error. A failure is traced into `log` (may be null).
// NOTE: the classes mapping and the current directory are process-wide while
// the module registers.
bool RegisterModuleFile(const std::string& path, HKEY root, common::LogFile* log,
                        HRESULT* cause = nullptr);

// The same with DllUnregisterServer, -UnregServer and -UnregServerPerUser.
bool UnregisterModuleFile(const std::string& path, HKEY root, common::LogFile* log,
                          HRESULT* cause = nullptr);

// Starts "`path`" `option` and waits at most `timeout_ms` for it. S_OK when
// it ended with exit code 0; HRESULT_FROM_WIN32(ERROR_TIMEOUT) when it ran on.
HRESULT RunRegistrationProgram(const std::string& path, const char* option, DWORD timeout_ms);

// Writes Software\Classes\CLSID\`clsid` under `root` with the file name of
// `module_path` as default value and `module_path` as InprocServer32. True
// when the server path was written. An empty `clsid` would name the CLSID key
// itself: it is refused and traced into `log` (may be null).
bool RegisterClassServer(const std::string& clsid, const std::string& module_path, HKEY root,
                         common::LogFile* log);

}  // namespace tarvik
