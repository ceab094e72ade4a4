#include "client-runtime/uninstall/runtime_removal.h"

#include <algorithm>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/add_remove_entry.h"
#include "client-runtime/settings/install_flags.h"
#include "common/file_paths.h"
#include "common/file_removal.h"
#include "common/install_records.h"
#include "common/pending_operations.h"
#include "common/registry_paths.h"
#include "framework/apartment.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/com_server.h"
#include "framework/message_box.h"
#include "framework/module.h"
#include "framework/reg_key.h"
#include "framework/strings.h"
#include "wexlor.h"

namespace wexlor {
namespace {

constexpr char kRefusalCaption[] = "Corvane Component Deployment Setup";
constexpr char kModuleUsageKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage";
constexpr char kSharedDllsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

bool IsRecordKeyName(const std::string& name) {
  for (const char* record : common::kRecordKeyNames) {
    if (::lstrcmpiA(name.c_str(), record) == 0) return true;
  }
  return false;
}

void ListProducts(HKEY root, std::vector<std::string>* products) {
  fw::RegKey voxl;
  if (FAILED(voxl.Open(root, common::kRecordRoot, KEY_READ))) return;
  std::string name;
  for (DWORD index = 0; SUCCEEDED(voxl.EnumSubkey(index, &name)); ++index) {
    if (IsRecordKeyName(name)) continue;
    const std::string display = GetProductDisplayName(voxl.get(), name);
    if (std::find(products->begin(), products->end(), display) == products->end()) {
      products->push_back(display);
    }
  }
}

// `path` with its extension replaced by `extension`.
std::string WithExtension(const std::string& path, const std::string& extension) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('\\');
  const bool has_dot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_dot ? path.substr(0, dot) : path) + extension;
}

// The module, its ".nls" and its language modules.
int DeleteModuleFiles(const std::string& module) {
  return common::DeleteFileOrScheduleAtRestart(module, nullptr) +
         common::DeleteFileOrScheduleAtRestart(WithExtension(module, ".nls"), nullptr) +
         common::DeleteLanguageVariants(WithExtension(module, ".$LANGUAGE_CODE$.nls"), nullptr);
}

int RemoveTarvik(HKEY root) {
  fw::ComPtr<IPackageUtil> package_util;
  if (FAILED(::CoCreateInstance(CLSID_PackageUtil, nullptr, kObjectContext, IID_IPackageUtil,
                                reinterpret_cast<void**>(package_util.put())))) {
    return 0;
  }
  std::string tarvik;
  fw::RegKey server;
  const bool found =
      SUCCEEDED(server.Open(root,
                            std::string(common::kClassesKey) + "\\CLSID\\" +
                                fw::GuidText(CLSID_Packager) + "\\InprocServer32",
                            KEY_READ)) &&
      SUCCEEDED(server.ReadText("", MAX_PATH, &tarvik)) && !tarvik.empty();
  if (found) {
    fw::UniqueBstr path = fw::ToBstr(tarvik);
    fw::UniqueBstr root_name = fw::ToBstr(common::RootToName(root));
    package_util->UnRegisterModule(path.get(), root_name.get());
  }
  package_util.reset();
  ::CoFreeUnusedLibraries();
  return found ? DeleteModuleFiles(tarvik) : 0;
}

// Enumerates first, then deletes every runtime file entry.
template <typename Enumerate, typename Delete>
void DeleteRuntimeEntries(Enumerate enumerate, Delete erase) {
  std::vector<std::string> names;
  std::string name;
  for (DWORD index = 0; SUCCEEDED(enumerate(index, &name)); ++index) {
    if (IsRuntimeFile(name)) names.push_back(name);
  }
  for (const std::string& entry : names) erase(entry);
}

void RemoveMachineBookkeeping() {
  common::DeleteKeyRecursive(HKEY_LOCAL_MACHINE, ControlDistributionUnitPath());
  fw::RegKey usage;
  if (SUCCEEDED(usage.Open(HKEY_LOCAL_MACHINE, kModuleUsageKey, KEY_READ))) {
    DeleteRuntimeEntries(
        [&](DWORD index, std::string* name) { return usage.EnumSubkey(index, name); },
        [&](const std::string& name) {
          common::DeleteKeyRecursive(HKEY_LOCAL_MACHINE, std::string(kModuleUsageKey) + "\\" + name);
        });
  }
  fw::RegKey shared;
  if (SUCCEEDED(shared.Open(HKEY_LOCAL_MACHINE, kSharedDllsKey, KEY_READ | KEY_WRITE))) {
    DeleteRuntimeEntries(
        [&](DWORD index, std::string* name) { return shared.EnumValue(index, name); },
        [&](const std::string& name) { shared.DeleteValue(name); });
  }
}

}  // namespace

bool IsRuntimeFile(const std::string& name) {
  const std::string lower = common::ToLowerAscii(name);
  for (const char* file : {"wexlor.dll", "tarvik.dll", "connect.bmp", "wexlor.nls", "tarvik.nls"}) {
    if (lower.find(file) != std::string::npos) return true;
  }
  return false;
}

size_t EnumerateInstalledProducts(HKEY root, std::vector<std::string>* products) {
  products->clear();
  if (!root || root == HKEY_LOCAL_MACHINE) ListProducts(HKEY_LOCAL_MACHINE, products);
  if (!root || root == HKEY_CURRENT_USER) ListProducts(HKEY_CURRENT_USER, products);
  return products->size();
}

RuntimeRemoval RemoveRuntime(HKEY root, bool show_refusal, HRESULT (*unregister_runtime)()) {
  RuntimeRemoval result;
  const std::string suffix = fw::LoadResourceString(IDS_DISPLAY_NAME_SUFFIX);
  std::vector<std::string> products;
  if (EnumerateInstalledProducts(nullptr, &products) > 0) {
    if (show_refusal) {
      std::string text = fw::LoadResourceString(IDS_RUNTIME_IN_USE);
      for (const std::string& product : products) text += product + suffix + "\n";
      fw::ShowMessageBox(nullptr, text, kRefusalCaption, MB_OK);
    }
    return result;
  }
  {
    const fw::ApartmentScope apartment;
    if (unregister_runtime) unregister_runtime();
    result.restart_count += RemoveTarvik(root);
    RemoveAddRemoveEntry(root, kRuntimeProductKey);
  }

  const std::string wexlor = fw::Module::FilePath();
  result.restart_count += DeleteModuleFiles(wexlor);
  const size_t slash = wexlor.rfind('\\');
  const std::string folder = slash == std::string::npos ? "" : wexlor.substr(0, slash);
  for (const char* file : {"\\connect.bmp", "\\zelinstaller.exe", "\\wexlor.inf"}) {
    result.restart_count += common::DeleteFileOrScheduleAtRestart(folder + file, nullptr);
  }
  if (root == HKEY_LOCAL_MACHINE) RemoveMachineBookkeeping();
  result.removed = true;
  return result;
}

}  // namespace wexlor
