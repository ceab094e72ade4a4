#include "package-handler/directives.h"

#include <cstdlib>

#include "common/file_types.h"
#include "common/install_records.h"
#include "common/registry_paths.h"
#include "common/shell_link.h"
#include "framework/reg_key.h"
#include "package-handler/format/autostart_keys.h"
#include "package-handler/format/destinations.h"
#include "package-handler/manifest.h"
#include "package-handler/startup_folders.h"

namespace tarvik {
namespace {

constexpr int kUninstallNever = 0;
constexpr int kUninstallRecursive = 1;
constexpr int kUninstallNormal = 2;
constexpr int kForWhoPerUser = 1;
constexpr int kForWhoAllUsers = 2;
constexpr int kKeepExistingValue = 5;

// Reads keys of one directive section, expanding where asked.
class SectionKeys {
 public:
  SectionKeys(const DirectiveContext& context, const std::string& section,
              const PrivateProfile& profile)
      : context_(context), section_(section), profile_(profile) {}

  std::string Raw(const char* key) const { return profile_.GetString(section_, key); }
  std::string Expanded(const char* key) const { return Expand(Raw(key)); }
  int Int(const char* key, int default_value) const {
    return profile_.GetInt(section_, key, default_value);
  }
  std::string Expand(std::string text) const {
    common::ExpandPathVariables(context_.paths, &text);
    return text;
  }

 private:
  const DirectiveContext& context_;
  const std::string& section_;
  const PrivateProfile& profile_;
};

// Whatever its size or type, an existing value must not be overwritten.
bool ValueExists(HKEY root, const std::string& key_path, const std::string& name) {
  fw::RegKey key;
  return SUCCEEDED(key.Open(root, key_path, KEY_QUERY_VALUE)) && key.HasValue(name);
}

// Decimal text as a DWORD: "4294967295" stays 0xFFFFFFFF, "-1" gives its two's
// complement; strtoul does both.
DWORD ParseDword(const std::string& text) {
  return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

void ApplyRegistryDirective(const DirectiveContext& context, const std::string& section,
                            const PrivateProfile& profile) {
  const SectionKeys keys(context, section, profile);
  const std::string regroot = keys.Raw(kKeyRegRoot);
  const HKEY root = common::RootFromName(regroot, context.install_root);
  if (!root) return;
  const std::string key_path = keys.Raw("key");
  if (key_path.empty()) return;
  if (!context.can_install_code && package_format::IsAutostartKey(key_path)) {
    common::LogLine(context.log, "Registry value under %s in section %s starts code: skipped.\r\n",
                    key_path.c_str(), section.c_str());
    return;
  }
  const std::string name = keys.Raw("name");
  const bool is_string = keys.Int("valuetype", 0) == 0;
  const std::string value = is_string ? keys.Expanded("value") : keys.Raw("value");
  if (keys.Int(kKeyReplaceType, 1) == kKeepExistingValue && ValueExists(root, key_path, name)) return;

  fw::RegKey key;
  if (FAILED(key.Create(root, key_path, KEY_WRITE))) return;
  if (is_string) {
    key.WriteString(name, value, false);
  } else {
    key.WriteDword(name, ParseDword(value));
  }
  const int uninstall = keys.Int("uninstall", kUninstallNormal);
  if (uninstall != kUninstallNever) {
    common::RecordRegistryEntry(context.install_root, context.product_key, regroot, key_path, name,
                                uninstall == kUninstallRecursive, value);
  }
}

void ApplyDirectoryDirective(const DirectiveContext& context, const std::string& section,
                             const PrivateProfile& profile) {
  const SectionKeys keys(context, section, profile);
  const std::string raw_path = keys.Raw(kKeyCreateDirectory);
  const HKEY record_root =
      keys.Int("ForWho", kForWhoAllUsers) == kForWhoPerUser ? HKEY_CURRENT_USER
                                                            : context.install_root;
  const int uninstall = keys.Int("uninstall", kUninstallRecursive);
  const std::string path = keys.Expand(raw_path);
  if (!package_format::IsSafeDestinationFolder(path)) {
    common::LogLine(context.log, "Directory %s in section %s is not an absolute path: skipped.\r\n",
                    path.c_str(), section.c_str());
    return;
  }
  if (!::CreateDirectoryA(path.c_str(), nullptr)) return;
  if (uninstall != kUninstallNever) {
    common::RecordDirectory(record_root, context.product_key, path,
                            uninstall == kUninstallRecursive);
  }
}

void ApplyShortcutDirective(const DirectiveContext& context, const std::string& section,
                            const PrivateProfile& profile) {
  const SectionKeys keys(context, section, profile);
  const std::string link_path = keys.Expanded(kKeyCreateShortcut);
  if (!package_format::IsSafeDestinationFile(link_path)) {
    common::LogLine(context.log, "Shortcut %s in section %s is not an absolute path: skipped.\r\n",
                    link_path.c_str(), section.c_str());
    return;
  }
  if (!context.can_install_code && IsInStartupFolder(link_path)) {
    common::LogLine(context.log, "Shortcut %s in section %s is in a Startup folder: skipped.\r\n",
                    link_path.c_str(), section.c_str());
    return;
  }
  common::ShellLink link;
  link.target = keys.Expanded("Target");
  link.arguments = keys.Expanded("Parameters");
  link.icon_path = keys.Expanded("IconPath");
  link.icon_index = keys.Int("IconIndex", 0);
  link.description = keys.Expanded("Description");
  if (keys.Int("VOXLEnable", 0) != 0) {
    link.arguments = keys.Expand(common::LaunchShortcutArguments(
        context.deployment_session_id, context.product_key, link.target, link.arguments));
    link.target = keys.Expand("$RUNDLL32PATH$");
  }
  common::SaveShellLink(link_path, link, common::LinkFields::kKeepExistingLayout);
  common::RecordShortcut(context.install_root, context.product_key, link_path);
}

void ApplyActiveDocumentDirective(const DirectiveContext& context, const std::string& section,
                                  const PrivateProfile& profile) {
  const SectionKeys keys(context, section, profile);
  common::MarkClassSafeToOpen(context.install_root, keys.Raw(kKeyRegisterActiveDocument));
}

void ApplyFileTypeDirective(const DirectiveContext& context, const std::string& section,
                            const PrivateProfile& profile) {
  const SectionKeys keys(context, section, profile);
  const std::string type_name = keys.Expanded(kKeyRegisterFileType);
  const std::string description = keys.Expanded("Description");
  const std::string icon_path = keys.Expanded("IconPath");
  const std::string application = keys.Expanded("Application");
  const std::string argument = keys.Expanded("ArgumentParam");
  const std::string extension = keys.Raw("Extension");
  const int icon_index = keys.Int("IconIndex", 0);
  if (extension.empty()) {
    common::LogLine(context.log, "RegisterFileType %s in section %s has no Extension: skipped.\r\n",
                    type_name.c_str(), section.c_str());
    return;
  }
  HRESULT registered = E_FAIL;
  {
    fw::RegKey classes;
    if (FAILED(common::OpenClassesKey(context.install_root, KEY_ALL_ACCESS, &classes))) return;
    registered = common::RegisterOrdinaryFileType(classes.get(), type_name, extension,
                                                  description, icon_path, icon_index,
                                                  application, argument);
  }
  if (FAILED(registered)) {
    common::LogLine(context.log, "RegisterFileType %s in section %s names a shared key: refused.\r\n",
                    type_name.c_str(), section.c_str());
    return;
  }
  common::RecordTypeRegistration(context.install_root, context.product_key, type_name, extension,
                                 registered);
}

}  // namespace tarvik
