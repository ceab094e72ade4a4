// Where a product's local copy of its assembly is kept and recorded.
#pragma once

#include <windows.h>

#include <string>

#include "client-runtime/settings/deployment_settings.h"

namespace wexlor {

// Value of the product's legacy key that holds the local assembly path.
inline constexpr char kAssemblyPathValue[] = "KVB";

// ApplicationPath, a backslash when needed, and the part of
// DeploymentAssemblyURL after its last "/"; false when the URL has no "/".
bool LocalAssemblyPath(const DeploymentSettings& settings, std::string* path);

// The local assembly path recorded for `product_key` at the root that
// `install_flags` name; "" when none is recorded.
std::string RecordedAssemblyPath(DWORD install_flags, const std::string& product_key);

}  // namespace wexlor
