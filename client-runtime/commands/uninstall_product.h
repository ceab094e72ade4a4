// The UninstallProduct command: asks, removes the product (or the runtime
// itself) and tells the user how it went.
#pragma once

#include <windows.h>

#include <string>

namespace wexlor {

// `command_line` as the command's grammar gives it; `unregister_runtime` is
// Wexlor's DllUnregisterServer, used when the runtime removes itself.
void RunUninstallProduct(const std::string& command_line, HRESULT (*unregister_runtime)());

}  // namespace wexlor
