/*
 * Keeps deployment sessions in the current user's registry, one key per session below the
 * product's record root. SessionKeyPath decides where a session lives, and saving, loading, single
 * properties and enumeration all go through it. A settings file holds only the names that identify
 * a session; reading one loads the remaining settings from the registry. Copying is a load
 * followed by a save under another id.
 */
#include "client-runtime/settings/session_store.h"

#include <windows.h>

#include "common/install_records.h"
#include "common/key_names.h"
#include "common/profile_values.h"
#include "common/registry_paths.h"
#include "framework/reg_key.h"

namespace wexlor {
namespace {

constexpr char kSessionsKey[] = "DeploymentSession";
constexpr char kUserRootPrefix[] = "HKEY_CURRENT_USER\\";

// The ensure entry value of position `index`.
std::string EnsureValueName(size_t index) {
  return "EnsureObjectExists" + std::to_string(index);
}

// Reads one session value by its path; "" when it cannot be read.
std::string ReadSessionString(const std::string& key_path, const char* name) {
  // The value name forms the last part of the path. The text starts empty, which is what a failed
  // read leaves.
  std::string text;
  common::GetRegistryStringByPath(kUserRootPrefix + key_path + "\\" + name, &text);
  return text;
}

// Leaves `*out` alone when the value cannot be read.
void ReadSessionNumber(const std::string& key_path, const char* name, DWORD* out) {
  common::GetRegistryDWORDByPath(kUserRootPrefix + key_path + "\\" + name, out);
}

void WriteSettingsFileValue(const std::string& path, const char* key, const std::string& value) {
  ::WritePrivateProfileStringA(kSettingsFileSection, key, value.c_str(), path.c_str());
}

}  // namespace

// An empty result means the names were refused, and callers here then leave the registry alone.
std::string SessionKeyPath(const std::string& product_key, const std::string& session_id) {
  if (!common::IsSingleKeyName(product_key, true) || !common::IsSingleKeyName(session_id, true)) {
    return std::string();
  }
  std::string path = common::RecordRootPath(product_key) + "\\" + kSessionsKey;
  // Without a session id the path is the parent key itself, which holds the settings of the
  // unnamed session and, as subkeys, the named ones.
  if (!session_id.empty()) path += "\\" + session_id;
  return path;
}

// The session id is stored only as the key's name. TraceFile, ComponentUpdateMode and the switches
// other than SupportUninstall are not saved.
void SaveDeploymentSettings(const DeploymentSettings& settings) {
  const std::string key_path = SessionKeyPath(settings.ProductKey, settings.DeploymentSessionID);
  fw::RegKey key;
  if (key_path.empty() ||
      FAILED(key.Create(HKEY_CURRENT_USER, key_path, KEY_QUERY_VALUE | KEY_SET_VALUE))) {
    return;
  }
  // These value names must match the table in LoadSettings; a new stored string needs a row in
  // both.
  const std::pair<const char*, const std::string*> strings[] = {
      {"ProductName", &settings.ProductName},
      {"ProductKey", &settings.ProductKey},
      {"LanguageCode", &settings.LanguageCode},
      {"Name", &settings.Name},
      {"LaunchURL", &settings.LaunchURL},
      {"InstallDir", &settings.ApplicationPath},
      {"UserDir", &settings.UserDirectory},
      {"DeploymentAssemblyURL", &settings.DeploymentAssemblyURL},
      {"PackageBaseURL", &settings.PackageBaseURL},
      {"Organization", &settings.Organization},
  };
  for (const auto& [name, value] : strings) key.WriteString(name, *value, false);
  key.WriteDword("InstallFlags", settings.InstallFlags);
  key.WriteDword("SupportUninstall", settings.SupportUninstall ? 1 : 0);
  key.WriteDword("ConnectionTimeout", static_cast<DWORD>(settings.ConnectionTimeout));
  // Entries are numbered from 0 without gaps. If five were stored and the list now has two, 0 and
  // 1 are rewritten, 2 to 4 are deleted, and the failed delete of 5 ends the loop below.
  for (size_t n = 0; n < settings.EnsureList.size(); ++n) {
    key.WriteString(EnsureValueName(n), settings.EnsureList[n], false);
  }
  // Loading stops at the first missing number, so removing the run that
  // follows the list is enough.
  for (size_t n = settings.EnsureList.size();; ++n) {
    if (key.DeleteValue(EnsureValueName(n)) != S_OK) break;
  }
}

void LoadSettings(const std::string& product_key, const std::string& session_id,
                  DeploymentSettings* settings) {
  const std::string key_path = SessionKeyPath(product_key, session_id);
  // Checked before anything is assigned, so refused names leave `*settings` as it was.
  if (key_path.empty()) return;
  settings->EnsureList.clear();
  settings->ProductKey = product_key;
  settings->DeploymentSessionID = session_id;
  const std::pair<const char*, std::string*> strings[] = {
      {"ProductName", &settings->ProductName},
      {"LaunchURL", &settings->LaunchURL},
      {"DeploymentAssemblyURL", &settings->DeploymentAssemblyURL},
      {"InstallDir", &settings->ApplicationPath},
      {"UserDir", &settings->UserDirectory},
      {"Organization", &settings->Organization},
      {"PackageBaseURL", &settings->PackageBaseURL},
      {"Name", &settings->Name},
      {"LanguageCode", &settings->LanguageCode},
  };
  // A missing string becomes empty, replacing even a default such as the product name, whereas a
  // missing number below keeps its present value.
  for (const auto& [name, value] : strings) *value = ReadSessionString(key_path, name);
  ReadSessionNumber(key_path, "InstallFlags", &settings->InstallFlags);
  DWORD support_uninstall = settings->SupportUninstall ? 1 : 0;
  ReadSessionNumber(key_path, "SupportUninstall", &support_uninstall);
  // The signed comparison makes a stored 0xFFFFFFFF, read as -1, count as false.
  settings->SupportUninstall = static_cast<LONG>(support_uninstall) > 0;
  DWORD timeout = static_cast<DWORD>(settings->ConnectionTimeout);
  ReadSessionNumber(key_path, "ConnectionTimeout", &timeout);
  // The cast back to signed restores a negative timeout: -1 is saved as 4294967295 and returns as
  // -1.
  settings->ConnectionTimeout = static_cast<LONG>(timeout);
  // The first number that cannot be read ends the list, so entries beyond a gap are not seen.
  for (size_t n = 0;; ++n) {
    std::string entry;
    if (common::GetRegistryStringByPath(kUserRootPrefix + key_path + "\\" + EnsureValueName(n),
                                        &entry) != S_OK) {
      break;
    }
    settings->EnsureList.push_back(entry);
  }
}

void ReadSettingsFromFile(const std::string& path, DeploymentSettings* settings) {
  auto read = [&path](const char* key) {
    return common::ReadProfileString(path, kSettingsFileSection, key, "", kSettingsFileValueSize);
  };
  settings->ProductKey = read("ProductKey");
  settings->ProductName = read("ProductName");
  settings->DeploymentSessionID = read("DeploymentSessionID");
  // The first two arguments refer to fields of `*settings` itself. LoadSettings must therefore not
  // clear those fields before it has used them; assigning them to themselves does no harm.
  LoadSettings(settings->ProductKey, settings->DeploymentSessionID, settings);
}

// Writes just enough to find the session again; the other settings stay in the registry.
void WriteSettingsToFile(const std::string& path, const DeploymentSettings& settings) {
  WriteSettingsFileValue(path, "ProductKey", settings.ProductKey);
  WriteSettingsFileValue(path, "ProductName", settings.ProductName);
  WriteSettingsFileValue(path, "DeploymentSessionID", settings.DeploymentSessionID);
}

// Writes into the same key as the saved settings, so the name "LaunchURL" replaces the stored
// launch URL. The struct passed in does not change until the session is loaded again.
void SetProperty(const DeploymentSettings& settings, const std::string& name,
                 const std::string& value) {
  const std::string key_path = SessionKeyPath(settings.ProductKey, settings.DeploymentSessionID);
  fw::RegKey key;
  if (key_path.empty() || FAILED(key.Create(HKEY_CURRENT_USER, key_path))) return;
  key.WriteString(name, value, false);
}

// Reads the registry and not the struct, so it returns what was last stored.
std::string GetProperty(const DeploymentSettings& settings, const std::string& name) {
  const std::string key_path = SessionKeyPath(settings.ProductKey, settings.DeploymentSessionID);
  char buffer[kPropertyValueSize] = {};
  if (key_path.empty() ||
      common::GetRegistryString(HKEY_CURRENT_USER, key_path, name, buffer, sizeof(buffer)) !=
          S_OK) {
    return std::string();
  }
  return buffer;
}

void WriteDeploymentSettingsToFile(const std::string& product_key, const std::string& session_id,
                                   const std::string& path) {
  WriteSettingsFileValue(path, "ProductKey", product_key);
  WriteSettingsFileValue(path, "DeploymentSessionID", session_id);
  DeploymentSettings settings;
  // Supplies the ProductName that the file also needs.
  LoadSettings(product_key, session_id, &settings);
  WriteSettingsToFile(path, settings);
}

void CopyDeploymentSession(const std::string& product_key, const std::string& from_id,
                           const std::string& to_id) {
  DeploymentSettings settings;
  LoadSettings(product_key, from_id, &settings);
  // Changing the id redirects the save to the other key. Only what LoadSettings reads is carried
  // over, not values that SetProperty added under other names.
  settings.DeploymentSessionID = to_id;
  SaveDeploymentSettings(settings);
}

// The cookie is the index of the next name. With two sessions, 0 gives the first name and 1, 1
// gives the second and 2, and 2 gives no name and 0.
void DeploymentSessionEnumeration::Next(const std::string& product_key, long* cookie,
                                        std::string* name) {
  // Cookie 0 takes a snapshot of the names, so sessions added or deleted during the walk do not
  // shift the positions. Later calls ignore `product_key`, and a new walk on the same object
  // replaces the list.
  if (*cookie == 0) {
    names_.clear();
    const std::string key_path = SessionKeyPath(product_key, "");
    fw::RegKey sessions;
    if (!key_path.empty() && SUCCEEDED(sessions.Open(HKEY_CURRENT_USER, key_path,
                                KEY_ENUMERATE_SUB_KEYS))) {
      std::string session;
      // The failure after the last subkey is the normal end of this loop.
      for (DWORD index = 0; SUCCEEDED(sessions.EnumSubkey(index, &session)); ++index) {
        names_.push_back(session);
      }
    }
  }
  // A negative cookie is outside the list as well.
  if (*cookie >= 0 && static_cast<size_t>(*cookie) < names_.size()) {
    *name = names_[static_cast<size_t>(*cookie)];
    // Advancing before returning keeps the cookie above 0 whenever a name is given, which leaves 0
    // free to mean the end.
    ++*cookie;
  } else {
    *cookie = 0;
  }
}

}  // namespace wexlor
