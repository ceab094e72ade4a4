// Self-registration of module files and registration of a class's
// in-process server.
#pragma once

#include <windows.h>

#include <string>

namespace tarvik {

// Registers the module at `path` under `root` (HKEY_LOCAL_MACHINE,
// HKEY_CURRENT_USER or HKEY_CLASSES_ROOT; null fails). A path holding ".dll"
// is loaded and its DllRegisterServer called (with HKEY_CLASSES_ROOT mapped
// onto the user's classes for HKEY_CURRENT_USER on NT 5 and later); a path
// holding ".exe" is started with -RegServer or -RegServerPerUser and waited
// for; any other path succeeds without action. Returns true on success; the
// last error tells why it failed.
// NOTE: makes the module's directory the current directory and does not
// restore it; the classes mapping is process-wide while the export runs.
bool RegisterModuleFile(const std::string& path, HKEY root);

// The same with DllUnregisterServer, -UnregServer and -UnregServerPerUser.
bool UnregisterModuleFile(const std::string& path, HKEY root);

// Writes Software\Classes\CLSID\`clsid` under `root` with the file name of
// `module_path` as default value and `module_path` as InprocServer32. True
// when the server path was written.
bool RegisterClassServer(const std::string& clsid, const std::string& module_path, HKEY root);

}  // namespace tarvik
