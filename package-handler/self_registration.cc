/*
 * Registers and unregisters modules by letting each do its own work: a DLL is loaded and its
 * export called in this process, an EXE is started with a switch and waited for. Both public entry
 * points go through RegisterOrUnregister, which sets the current directory and picks the route,
 * then through Report, which turns the HRESULT into a bool, a cause and a log line. Process-wide
 * state is changed through scope objects, so early returns put it back too. RegisterClassServer
 * stands apart: it writes registry values itself and runs no module code.
 */
#include "package-handler/self_registration.h"

#include <optional>

#include "common/file_paths.h"
#include "common/pending_operations.h"
#include "common/platform_family.h"
#include "common/registry_paths.h"
#include "framework/hresult.h"
#include "framework/library.h"
#include "framework/reg_key.h"
#include "framework/unique_resource.h"

namespace tarvik {
namespace {

// Maps HKEY_CLASSES_ROOT onto HKEY_CURRENT_USER\software\classes for the
// process while it lives (NT 5 and later only; elsewhere it does nothing).
class ClassesRedirection {
 public:
  ClassesRedirection() {
    if (!common::IsNt5OrLater()) return;
    fw::RegKey classes;
    if (FAILED(common::OpenClassesKey(HKEY_CURRENT_USER, KEY_ALL_ACCESS, &classes))) return;
    // The system keeps its own reference to the new key, so the mapping outlasts `classes`, which
    // goes out of scope here.
    active_ = ::RegOverridePredefKey(HKEY_CLASSES_ROOT, classes.get()) == ERROR_SUCCESS;
  }
  ~ClassesRedirection() {
    // A null key restores the predefined mapping.
    if (active_) ::RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  }
  ClassesRedirection(const ClassesRedirection&) = delete;
  ClassesRedirection& operator=(const ClassesRedirection&) = delete;

 private:
  bool active_ = false;
};

// Makes `directory` the current directory while it lives, then restores the
// previous one.
class CurrentDirectoryScope {
 public:
  explicit CurrentDirectoryScope(const std::string& directory) {
    char previous[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryA(MAX_PATH, previous);
    // A length of MAX_PATH or more means the buffer was too small. The directory then stays as it
    // is, since it could not be restored.
    if (length == 0 || length >= MAX_PATH) return;
    // Filled only after a successful change, so an empty `previous_` means there is nothing to
    // restore.
    if (::SetCurrentDirectoryA(directory.c_str())) previous_.assign(previous, length);
  }
  ~CurrentDirectoryScope() {
    if (!previous_.empty()) ::SetCurrentDirectoryA(previous_.c_str());
  }
  CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
  CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;

 private:
  std::string previous_;
};

HRESULT CallDllExport(const std::string& path, const char* export_name, bool per_user) {
  const fw::UniqueLibrary module = fw::LoadCodeLibrary(path);
  if (!module) return fw::HrFromLastError();
  using ExportFn = HRESULT(STDAPICALLTYPE*)();
  const auto function = fw::FindExport<ExportFn>(module.get(), export_name);
  if (!function) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  // Declared after `module`, so it is destroyed first: the mapping ends before the library goes.
  // It also starts after loading, so it covers the export call but not the DLL's load-time code.
  std::optional<ClassesRedirection> redirection;
  if (per_user) redirection.emplace();
  return function();
}

// The directory part of a path, kept whole for a drive root ("c:\").
std::string DirectoryOf(const std::string& path, size_t slash) {
  // "c:\app\view.dll" with the slash at 6 gives "c:\app"; "c:\view.dll" with the slash at 2 gives
  // "c:\", because "c:" alone would mean the current directory of that drive.
  return path.substr(0, slash == 0 || path[slash - 1] == ':' ? slash + 1 : slash);
}

HRESULT RegisterOrUnregister(const std::string& module_path, HKEY root, bool register_module) {
  if (!root) return E_INVALIDARG;
  // The extension tests below are case-sensitive, so "View.DLL" has to become "view.dll" first.
  const std::string path = common::ToLowerAscii(module_path);
  if (!common::PathExists(path)) return fw::HrFromLastError();
  // Lives to the end of the function, so it covers the export call or the whole wait; a started
  // program inherits this directory.
  std::optional<CurrentDirectoryScope> directory;
  const size_t slash = path.rfind('\\');
  if (slash != std::string::npos) directory.emplace(DirectoryOf(path, slash));
  const bool per_user = root == HKEY_CURRENT_USER;
  if (path.find(".dll") != std::string::npos) {
    return CallDllExport(path, register_module ? "DllRegisterServer" : "DllUnregisterServer",
                         per_user);
  }
  if (path.find(".exe") != std::string::npos) {
    const char* option = register_module ? (per_user ? "-RegServerPerUser" : "-RegServer")
                                         : (per_user ? "-UnregServerPerUser" : "-UnregServer");
    return RunRegistrationProgram(path, option, kRegistrationProgramTimeoutMs);
  }
  return S_OK;
}

bool Report(const char* action, const std::string& path, HRESULT hr, common::LogFile* log,
            HRESULT* cause) {
  // S_OK alone counts as success: an export returning S_FALSE is logged and reported as failed,
  // with S_FALSE as the cause.
  if (cause) *cause = hr;
  if (hr == S_OK) return true;
  common::LogLine(log, "%s failed for %s: 0x%08lX\r\n", action, path.c_str(),
                  static_cast<unsigned long>(hr));
  return false;
}

}  // namespace

HRESULT RunRegistrationProgram(const std::string& path, const char* option, DWORD timeout_ms) {
  // With no application name given, the program is the first token, so the quotes keep a path with
  // spaces in one piece.
  std::string command_line = "\"" + path + "\" " + option;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return fw::HrFromLastError();
  }
  const fw::UniqueHandle process_handle(process.hProcess);
  const fw::UniqueHandle thread_handle(process.hThread);
  const DWORD waited = ::WaitForSingleObject(process.hProcess, timeout_ms);
  if (waited == WAIT_TIMEOUT) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
  DWORD exit_code = 0;
  if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(process.hProcess, &exit_code)) {
    return fw::HrFromLastError();
  }
  if (exit_code == 0) return S_OK;
  // A program may exit with an HRESULT: 0x80004005 is passed on as it is, while 1 would read as a
  // success code and becomes E_FAIL.
  const HRESULT as_hresult = static_cast<HRESULT>(exit_code);
  return FAILED(as_hresult) ? as_hresult : E_FAIL;
}

bool RegisterModuleFile(const std::string& path, HKEY root, common::LogFile* log,
                        HRESULT* cause) {
  return Report("RegisterModuleFile", path, RegisterOrUnregister(path, root, true), log, cause);
}

bool UnregisterModuleFile(const std::string& path, HKEY root, common::LogFile* log,
                          HRESULT* cause) {
  return Report("UnregisterModuleFile", path, RegisterOrUnregister(path, root, false), log,
                cause);
}

bool RegisterClassServer(const std::string& clsid, const std::string& module_path, HKEY root,
                         common::LogFile* log) {
  if (clsid.empty()) {
    common::LogLine(log, "registerclsid for %s has no clsid: skipped.\r\n", module_path.c_str());
    return false;
  }
  fw::RegKey classes;
  if (FAILED(common::OpenClassesKey(root, KEY_WRITE, &classes))) return false;
  fw::RegKey class_key;
  if (FAILED(class_key.Create(classes.get(), "CLSID\\" + clsid, KEY_WRITE))) return false;
  // Only a descriptive name: the result is ignored, as COM finds the server through InprocServer32
  // below.
  class_key.WriteString("", common::FileNamePart(module_path), false);
  fw::RegKey server;
  if (FAILED(server.Create(class_key.get(), "InprocServer32", KEY_WRITE))) return false;
  return SUCCEEDED(server.WriteString("", module_path, false));
}

}  // namespace tarvik
