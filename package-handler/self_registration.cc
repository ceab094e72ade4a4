#include "self_registration.h"

#include <optional>

#include "common/file_paths.h"
#include "common/pending_operations.h"
#include "common/platform_family.h"
#include "common/registry_paths.h"
#include "framework/reg_key.h"
#include "framework/unique_resource.h"

namespace tarvik {
namespace {

using RegOverridePredefKeyFn = LONG(WINAPI*)(HKEY, HKEY);

// Maps HKEY_CLASSES_ROOT onto HKEY_CURRENT_USER\software\classes for the
// process while it lives (NT 5 and later only; elsewhere it does nothing).
class ClassesRedirection {
 public:
  ClassesRedirection() {
    if (!common::IsNt5OrLater()) return;
    advapi_.reset(::LoadLibraryA("Advapi32.dll"));
    if (!advapi_) return;
    override_ = reinterpret_cast<RegOverridePredefKeyFn>(
        reinterpret_cast<void*>(::GetProcAddress(advapi_.get(), "RegOverridePredefKey")));
    if (!override_) return;
    fw::RegKey classes;
    if (FAILED(common::OpenClassesKey(HKEY_CURRENT_USER, KEY_ALL_ACCESS, &classes))) return;
    active_ = override_(HKEY_CLASSES_ROOT, classes.get()) == ERROR_SUCCESS;
  }
  ~ClassesRedirection() {
    if (active_) override_(HKEY_CLASSES_ROOT, nullptr);
  }
  ClassesRedirection(const ClassesRedirection&) = delete;
  ClassesRedirection& operator=(const ClassesRedirection&) = delete;

 private:
  fw::UniqueLibrary advapi_;
  RegOverridePredefKeyFn override_ = nullptr;
  bool active_ = false;
};

bool CallDllExport(const std::string& path, const char* export_name, bool per_user) {
  fw::UniqueLibrary module(::LoadLibraryA(path.c_str()));
  if (!module) return false;
  using ExportFn = HRESULT(STDAPICALLTYPE*)();
  const auto function = reinterpret_cast<ExportFn>(
      reinterpret_cast<void*>(::GetProcAddress(module.get(), export_name)));
  if (!function) return false;
  std::optional<ClassesRedirection> redirection;
  if (per_user) redirection.emplace();
  return function() == S_OK;
}

bool RunExecutable(const std::string& path, const char* option) {
  std::string command_line = "\"" + path + "\" " + option;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return false;
  }
  fw::UniqueHandle process_handle(process.hProcess);
  fw::UniqueHandle thread_handle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  return true;
}

bool RegisterOrUnregister(const std::string& module_path, HKEY root, bool register_module) {
  if (!root) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string path = common::ToLowerAscii(module_path);
  if (!common::PathExists(path)) return false;
  const size_t slash = path.rfind('\\');
  if (slash != std::string::npos) {
    ::SetCurrentDirectoryA(path.substr(0, slash == 0 || path[slash - 1] == ':' ? slash + 1 : slash).c_str());
  }
  const bool per_user = root == HKEY_CURRENT_USER;
  if (path.find(".dll") != std::string::npos) {
    return CallDllExport(path, register_module ? "DllRegisterServer" : "DllUnregisterServer",
                         per_user);
  }
  if (path.find(".exe") != std::string::npos) {
    const char* option = register_module ? (per_user ? "-RegServerPerUser" : "-RegServer")
                                         : (per_user ? "-UnregServerPerUser" : "-UnregServer");
    return RunExecutable(path, option);
  }
  return true;
}

}  // namespace

bool RegisterModuleFile(const std::string& path, HKEY root) {
  return RegisterOrUnregister(path, root, true);
}

bool UnregisterModuleFile(const std::string& path, HKEY root) {
  return RegisterOrUnregister(path, root, false);
}

bool RegisterClassServer(const std::string& clsid, const std::string& module_path, HKEY root) {
  fw::RegKey classes;
  if (FAILED(common::OpenClassesKey(root, KEY_WRITE, &classes))) return false;
  fw::RegKey class_key;
  if (FAILED(class_key.Create(classes.get(), "CLSID\\" + clsid, KEY_WRITE))) return false;
  class_key.WriteString("", common::FileNamePart(module_path), false);
  fw::RegKey server;
  if (FAILED(server.Create(class_key.get(), "InprocServer32", KEY_WRITE))) return false;
  return SUCCEEDED(server.WriteString("", module_path, false));
}

}  // namespace tarvik
