// The product environment: the home, install and user folders, company
// name and package base URL recorded under the product's legacy key, and
// the control's check that makes sure of them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "client-runtime/settings/deployment_settings.h"

namespace wexlor {

// The folder that the user picks for a product when asked.
inline constexpr char kHomeFolderName[] = "Ferroview";

struct ProductEnvironmentRequest {
  std::string product_key;
  std::string package_base_url;
  std::string application_path;
  DWORD install_flags = 0;  // bit value 2: root HKEY_LOCAL_MACHINE
  std::string user_dir;
  std::string organization;
  bool prompt_for_application_path = false;
};

// What a setup read or wrote; each folder ends with a backslash.
struct ProductEnvironment {
  std::string home_dir;
  std::string user_dir;
  std::string package_base_url;
};

// Reads each value of the product's legacy key and writes the missing ones.
// False on a cancelled folder choice, a failed write or a user folder that
// cannot be created (after an error box); `*out` then holds what was
// settled so far.
bool SetupProductEnvironment(const ProductEnvironmentRequest& request, ProductEnvironment* out);

// The control's MakeSureEnvironmentIsSetup: until one setup has succeeded
// (`*environment_ready`), runs it with the control's settings, takes the
// folders it settled on, writes the Add/Remove entry (with SupportUninstall)
// and the product's display name. Returns *environment_ready.
bool MakeSureEnvironmentIsSetup(DeploymentSettings* settings, bool* environment_ready);

// Tests only: answers the folder browser instead of the user with `choice`
// (title in, chosen folder out; false for none). Empty restores the browser.
using FolderChoice = std::function<bool(const std::string& title, std::string* folder)>;
void SetFolderChoiceForTesting(FolderChoice choice);

}  // namespace wexlor
