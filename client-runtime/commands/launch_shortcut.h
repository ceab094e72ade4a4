// The LaunchShortcut command: re-checks a deployed product's components
// against its server, then starts the shortcut's real target.
#pragma once

#include <string>

namespace wexlor {

// `command_line` as the launcher template gives it. The target starts unless
// the product's assembly needs a newer runtime.
void RunLaunchShortcut(const std::string& command_line);

}  // namespace wexlor
