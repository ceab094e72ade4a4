// The runtime's removal of itself: refused while any product is recorded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wexlor {

// True when the lower-case `name` contains "wexlor.dll", "tarvik.dll",
// "connect.bmp", "wexlor.nls" or "tarvik.nls".
bool IsRuntimeFile(const std::string& name);

// Lists (after emptying `products`) the display name of every product under
// Software\Corvane\VOXL of `root`, or of HKEY_LOCAL_MACHINE then
// HKEY_CURRENT_USER when null, each name once; record keys lying there
// directly are no products. Returns the number listed.
size_t EnumerateInstalledProducts(HKEY root, std::vector<std::string>* products);

struct RuntimeRemoval {
  bool removed = false;
  int restart_count = 0;
};

// While a product remains, shows (when `show_refusal`) the refusal naming
// every product and changes nothing. Otherwise calls `unregister_runtime`
// (Wexlor's DllUnregisterServer), unregisters and deletes Tarvik as `root`
// registers it, deletes Wexlor's files (the loaded module at restart),
// removes the runtime's Add/Remove entry and, machine-wide, the shell's
// bookkeeping of the runtime files.
RuntimeRemoval RemoveRuntime(HKEY root, bool show_refusal, HRESULT (*unregister_runtime)());

}  // namespace wexlor
