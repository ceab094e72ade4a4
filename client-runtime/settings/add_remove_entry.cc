/*
 * Builds and removes the registry entry that lists a product among the installed programs, and
 * finds the name shown there. AddRemoveKeyPath supplies one path to both writing and removal, so
 * the two cannot drift apart. The caller looks up the display name and passes it to
 * WriteAddRemoveEntry, which adds the suffix.
 */
#include "client-runtime/settings/add_remove_entry.h"

#include "client-runtime/resources/module_resource_ids.h"
#include "client-runtime/resources/resource_ids.h"
#include "common/install_records.h"
#include "common/registry_paths.h"
#include "framework/com_server.h"
#include "framework/reg_key.h"
#include "framework/strings.h"
#include "wexlor.h"

namespace wexlor {
namespace {

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VOXL.";
constexpr char kDisplayNameValue[] = "Product Name";
constexpr DWORD kDisplayNameSize = 260;

// Touches `*name` only after both the open and the read succeed, so a caller's fallback survives a
// failure.
bool ReadDisplayName(HKEY parent, const std::string& path, std::string* name) {
  fw::RegKey key;
  if (FAILED(key.Open(parent, path, KEY_READ))) return false;
  std::string text;
  if (FAILED(key.ReadText(kDisplayNameValue, kDisplayNameSize, &text))) return false;
  *name = text;
  return true;
}

}  // namespace

std::string AddRemoveKeyPath(const std::string& product) { return kUninstallKey + product; }

std::string ControlDistributionUnitPath() {
  return "SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units\\" +
         fw::GuidText(CLSID_DeploymentSetup);
}

std::string GetProductDisplayName(HKEY root, const std::string& product) {
  // The product key is the fallback that remains when no lookup succeeds.
  std::string name = product;
  if (root) {
    ReadDisplayName(root, product, &name);
  } else if (!ReadDisplayName(HKEY_CURRENT_USER, common::RecordRootPath(product), &name)) {
    ReadDisplayName(HKEY_LOCAL_MACHINE, common::RecordRootPath(product), &name);
  }
  return name;
}

bool WriteAddRemoveEntry(HKEY root, const std::string& product, const std::string& display_name,
                         const std::string& wexlor_path) {
  bool written = false;
  fw::RegKey key;
  // An empty product would otherwise create a key named by the bare prefix.
  if (!product.empty() && SUCCEEDED(key.Create(root, AddRemoveKeyPath(product)))) {
    const std::string suffix =
        product == kRuntimeProductKey ? "" : fw::LoadResourceString(IDS_DISPLAY_NAME_SUFFIX);
    // The product key comes last and unquoted, blanks included: "-HKEYROOT HKCU -PRODUCT Ferroview
    // Web Deployment".
    const std::string arguments = std::string("-HKEYROOT ") +
                                  (root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU") + " -PRODUCT " +
                                  product;
    // Quoted: rundll32 takes an unquoted path only up to its first blank.
    const std::string command = "rundll32 \"" + wexlor_path + "\",UninstallProduct ";
    key.WriteString("DisplayName", display_name + suffix, false);
    key.WriteString("UninstallString", command + arguments, false);
    // "-QUIET" goes in front of the arguments so that the product key stays last.
    key.WriteString("QuietUninstallString", command + "-QUIET " + arguments, false);
    // A negative number after the comma selects the icon by resource id, here 175, instead of by
    // position.
    key.WriteString("DisplayIcon", fw::FormatText("%s,-%d", wexlor_path.c_str(), IDI_WEXLOR), false);
    written = true;
  }
  fw::RegKey control;
  // Open, not Create: the mark goes only on a distribution unit that already exists.
  if (SUCCEEDED(control.Open(HKEY_LOCAL_MACHINE, ControlDistributionUnitPath(), KEY_ALL_ACCESS))) {
    control.WriteDword("SystemComponent", 1);
  }
  return written;
}

// Compares against the predefined root handles, so a handle to any other opened key deletes
// nothing.
void RemoveAddRemoveEntry(HKEY root, const std::string& product) {
  const std::string path = AddRemoveKeyPath(product);
  if (!root || root == HKEY_LOCAL_MACHINE) common::DeleteKeyRecursive(HKEY_LOCAL_MACHINE, path);
  if (!root || root == HKEY_CURRENT_USER) common::DeleteKeyRecursive(HKEY_CURRENT_USER, path);
}

}  // namespace wexlor
