// Loading modules: resource-only modules as data, code modules to call.
#pragma once

#include <windows.h>

#include <string>

#include "framework/unique_resource.h"

namespace fw {

// Maps a resource-only module (a language module) as an image resource: no
// code of it runs, so this is safe under the loader lock. The handle serves
// LoadString, FindResource and dialog templates, not GetProcAddress or
// GetModuleFileName. Null when it cannot be mapped (last error set).
UniqueLibrary LoadResourceLibrary(const std::string& path);

// Loads a module to call its exports; its DllMain runs. Null when it cannot
// be loaded (last error set).
UniqueLibrary LoadCodeLibrary(const std::string& path);

// Export `name` of `module` as a function of type `Function`; null when
// missing.
template <typename Function>
Function FindExport(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace fw
