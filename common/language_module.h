// Choice and loading of a DLL's language resource module (<base>.<lang>.nls
// beside the DLL) from the locale policy and the user's interface language.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "framework/unique_resource.h"

namespace common {

// Key of the locale policy under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
inline constexpr char kLocalePolicyKey[] = "Software\\Corvane\\Netholm\\9.00\\Locale";
inline constexpr size_t kLocaleValueSize = 260;

// Root orders of QueryLocaleValue; tested in this order, the first set wins.
enum LocaleRootOrder : unsigned {
  kLocaleUserFirst = 0,
  kLocaleUserOnly = 1,
  kLocaleMachineOnly = 2,
  kLocaleMachineFirst = 4,
};

// Reads a string value from the first root of `order` whose key opens; a
// missing value there does not fall through to the next root. Returns 0 or
// a registry error code; `buffer` always ends terminated.
LONG QueryLocaleValue(const char* key_path, const char* value_name, char* buffer,
                      DWORD buffer_size, unsigned order = kLocaleUserFirst);

// "deu", "eng", "esp", "fra", "ita", "prt" or "NOLANGUAGE".
const char* LanguageCodeOf(LANGID language);

// Writes the chosen code with a leading dot (".eng") into `buffer`.
// Returns 0, or ERROR_FUNCTION_FAILED when no language can be chosen or the
// buffer is missing or empty.
DWORD SelectLanguageExtension(char* buffer, size_t buffer_size);

// Loads <folder of owner>\<base_name>.<lang>.nls as a resource-only module
// (fw::LoadResourceLibrary), falling back through the fixed list of languages
// and then to <base_name>.nls. Null when none loads.
fw::UniqueLibrary LoadLanguageModule(HMODULE owner, const std::string& base_name);

// Tests only: the user interface language that the selection sees; 0
// restores the system's.
void SetUserUiLanguageForTesting(LANGID language);

}  // namespace common
