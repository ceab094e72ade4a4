/*
 * Derives the local assembly path from the settings, or looks up the one recorded in the registry.
 */
#include "client-runtime/settings/assembly_location.h"

#include "common/registry_paths.h"

namespace wexlor {

bool LocalAssemblyPath(const DeploymentSettings& settings, std::string* path) {
  const size_t slash = settings.DeploymentAssemblyURL.rfind('/');
  if (slash == std::string::npos) return false;
  *path = settings.ApplicationPath;
  // With an empty ApplicationPath no backslash is added, so the result is the bare file name.
  // "C:\App" and "files/setup.dll" give "C:\App\setup.dll".
  if (!path->empty() && path->back() != '\\') *path += '\\';
  *path += settings.DeploymentAssemblyURL.substr(slash + 1);
  return true;
}

std::string RecordedAssemblyPath(DWORD install_flags, const std::string& product_key) {
  std::string path;
  common::GetLegacyProductString(ProductRoot(install_flags), product_key, "", kAssemblyPathValue, &path);
  return path;
}

}  // namespace wexlor
