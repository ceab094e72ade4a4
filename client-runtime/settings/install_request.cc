/*
 * Copies the settings into a request that owns its strings, so later changes to the settings do
 * not reach it.
 */
#include "client-runtime/settings/install_request.h"

namespace wexlor {

InstallRequest MakeInstallRequest(const DeploymentSettings& settings, const std::string& object,
                                  const std::string& profile_dir) {
  // Starts from the struct's defaults, but a copied field replaces its default even when the
  // setting is empty.
  InstallRequest request;
  request.object = object;
  request.package_base_url = settings.PackageBaseURL;
  // ApplicationPath is called install_dir from here on, as in the stored sessions.
  request.install_dir = settings.ApplicationPath;
  request.user_dir = settings.UserDirectory;
  request.profile_dir = profile_dir;
  request.product_name = settings.ProductName;
  request.product_key = settings.ProductKey;
  request.session_id = settings.DeploymentSessionID;
  request.language_code = settings.LanguageCode;
  request.trace_file = settings.TraceFile;
  request.install_flags = settings.InstallFlags;
  request.component_update_mode = settings.ComponentUpdateMode;
  request.delete_temp_files = settings.DeleteTempFiles;
  request.can_install_code = settings.CanInstallCode;
  return request;
}

}  // namespace wexlor
