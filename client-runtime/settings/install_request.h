// One installation as the control, RemoteObject and the install thread hand
// it on: built once from the settings, defaults from one table.
#pragma once

#include <windows.h>

#include <string>

#include "client-runtime/settings/deployment_settings.h"

namespace wexlor {

struct InstallRequest {
  std::string object;  // class identifier, assembly name, or a URL (holds "/")
  std::string package_base_url;
  std::string install_dir;
  std::string user_dir;
  std::string profile_dir;
  std::string product_name = kDefaultProductName;
  std::string product_key = kDefaultProductKey;
  std::string session_id;
  std::string language_code;
  std::string trace_file;
  DWORD install_flags = kDefaultInstallFlags;
  long component_update_mode = kUpdateWhenNewer;
  bool delete_temp_files = true;
  bool can_install_code = true;
  long connection_timeout = 0;  // seconds without data that end a download; 0 for the default
};

// The request the settings make for `object`, with `profile_dir`.
InstallRequest MakeInstallRequest(const DeploymentSettings& settings, const std::string& object,
                                  const std::string& profile_dir);

}  // namespace wexlor
