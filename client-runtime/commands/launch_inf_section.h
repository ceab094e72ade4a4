// The LaunchINFSection command: runs the default product's uninstall command
// once per recorded installation, then once for its program files.
#pragma once

#include <string>

namespace wexlor {

// The web-deployment key of the default product under HKEY_CURRENT_USER.
inline constexpr char kWebDeploymentKey[] = "Software\\Corvane\\Netholm\\Ferroview Web Deployment";
// The class of the locally installed form of the default product.
inline constexpr char kFatClientClassKey[] = "CLSID\\{3F6B2A91-7C4D-4E58-9B1A-D2E7C05F8A34}";

// `command_line` holds "#UNINSTALLSECTION#", replaced by the section to run.
void RunLaunchINFSection(const std::string& command_line);

}  // namespace wexlor
