/*
 * Chooses a language code from the registry policy and the user's interface language, then loads
 * the matching resource module from the owner's folder. If no code can be chosen or its module
 * does not load, loading goes on to a fixed list of languages and last to the name without a code.
 * Policy strings are read into fixed buffers that end up terminated even when a read fails.
 */
#include "common/language_module.h"

#include <cstdlib>
#include <cstring>

#include "common/file_paths.h"
#include "framework/hresult.h"
#include "framework/library.h"
#include "framework/reg_key.h"
#include "framework/test_seam.h"

namespace common {
namespace {

constexpr char kPlaceholder[] = "$LANGUAGE_EXTENSION$";
constexpr const char* kFallbackExtensions[] = {".deu", ".eng", ".esp", ".fra", ".ita", ".prt"};

// The setter and the reader share this one object, which is constructed on first use.
fw::TestSeam<LANGID>& UserUiLanguageOverride() {
  static fw::TestSeam<LANGID> language;
  return language;
}

LANGID UserUiLanguage() {
  if (const LANGID language = UserUiLanguageOverride().Get()) return language;
  return ::GetUserDefaultUILanguage();
}

LONG QueryFromRoot(HKEY root, const char* key_path, const char* value_name, char* buffer,
                   DWORD buffer_size, bool* key_opened) {
  fw::RegKey key;
  const HRESULT opened = key.Open(root, key_path, KEY_READ);
  *key_opened = SUCCEEDED(opened);
  // The buffer is left alone here; QueryLocaleValue has already made it empty.
  if (FAILED(opened)) return fw::Win32FromHr(opened);
  std::string text;
  DWORD type = REG_NONE;
  // The value may be stored with or without its NUL.
  HRESULT hr = key.ReadText(value_name, buffer_size - 1, &text, &type);
  if (SUCCEEDED(hr) && type != REG_SZ && type != REG_EXPAND_SZ) {
    hr = HRESULT_FROM_WIN32(ERROR_INVALID_DATATYPE);
  }
  // The read was limited to buffer_size - 1, which leaves room for the NUL copied below. After a
  // failure that NUL is all that is copied.
  if (FAILED(hr)) text.clear();
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return fw::Win32FromHr(hr);
}

std::string ReplacePlaceholder(std::string name, const std::string& extension) {
  const size_t at = name.find(kPlaceholder);
  // Only the first occurrence is replaced, and the - 1 leaves out the literal's NUL. With ".deu",
  // "Demo$LANGUAGE_EXTENSION$.nls" becomes "Demo.deu.nls".
  if (at != std::string::npos) name.replace(at, sizeof(kPlaceholder) - 1, extension);
  return name;
}

}  // namespace

LONG QueryLocaleValue(const char* key_path, const char* value_name, char* buffer,
                      DWORD buffer_size, unsigned order) {
  if (!buffer || buffer_size == 0) return ERROR_INVALID_PARAMETER;
  buffer[0] = '\0';
  HKEY roots[2] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
  size_t count = 2;
  if (order & kLocaleUserOnly) {
    count = 1;
  } else if (order & kLocaleMachineOnly) {
    roots[0] = HKEY_LOCAL_MACHINE;
    count = 1;
  } else if (order & kLocaleMachineFirst) {
    roots[0] = HKEY_LOCAL_MACHINE;
    roots[1] = HKEY_CURRENT_USER;
  }
  LONG rc = ERROR_FILE_NOT_FOUND;
  for (size_t i = 0; i < count; ++i) {
    bool key_opened = false;
    rc = QueryFromRoot(roots[i], key_path, value_name, buffer, buffer_size, &key_opened);
    // If no key opens, the caller gets the open error of the last root tried.
    if (key_opened) break;
  }
  return rc;
}

const char* LanguageCodeOf(LANGID language) {
  // The sublanguage is ignored: Austrian German, 0x0C07, has the primary language 0x07 and gives
  // "deu".
  switch (PRIMARYLANGID(language)) {
    case LANG_GERMAN: return "deu";
    case LANG_ENGLISH: return "eng";
    case LANG_SPANISH: return "esp";
    case LANG_FRENCH: return "fra";
    case LANG_ITALIAN: return "ita";
    case LANG_PORTUGUESE: return "prt";
    default: return "NOLANGUAGE";
  }
}

DWORD SelectLanguageExtension(char* buffer, size_t buffer_size) {
  if (!buffer || buffer_size == 0) return ERROR_FUNCTION_FAILED;

  char method_text[kLocaleValueSize] = {};
  const bool method_read =
      QueryLocaleValue(kLocalePolicyKey, "Language Search Method", method_text,
                       sizeof(method_text)) == ERROR_SUCCESS;
  // Only the number 1 selects the policy's own default. A missing value or a text that is no
  // number leads to the user's interface language.
  const bool use_default = method_read && std::atoi(method_text) == 1;

  char candidate[kLocaleValueSize] = {};
  if (use_default) {
    QueryLocaleValue(kLocalePolicyKey, "Default UI Language", candidate, sizeof(candidate));
  } else {
    std::strncpy(candidate, LanguageCodeOf(UserUiLanguage()), sizeof(candidate) - 1);
  }

  char available[kLocaleValueSize] = {};
  // Unlike the two reads above, this one prefers the machine's key; the user's counts only when
  // the machine's does not open.
  QueryLocaleValue(kLocalePolicyKey, "Available UI Languages", available, sizeof(available),
                   kLocaleMachineFirst);

  std::string chosen;
  char global_default[kLocaleValueSize] = {};
  // With "deu fra" available and an English user, a machine default of "fra" gives ".fra"; without
  // that default the first code gives ".deu".
  if (std::strstr(available, candidate)) {
    chosen = candidate;
  } else if (QueryLocaleValue(kLocalePolicyKey, "Global Default UI Language", global_default,
                              sizeof(global_default), kLocaleMachineOnly) == ERROR_SUCCESS &&
             std::strstr(available, global_default)) {
    chosen = global_default;
  } else {
    // The first code: blanks before it are separators too.
    const char* first = available + std::strspn(available, " \t");
    const size_t length = std::strcspn(first, " \t");
    // An empty or all-blank list leaves nothing to choose from.
    if (length == 0) return ERROR_FUNCTION_FAILED;
    chosen.assign(first, length);
  }

  // Stored codes may come with or without the dot, and the result has it either way.
  if (chosen.empty() || chosen[0] != '.') chosen.insert(0, 1, '.');
  // A code that does not fit is cut but still terminated: ".eng" in a buffer of 4 becomes ".en".
  const size_t copied = chosen.size() < buffer_size ? chosen.size() : buffer_size - 1;
  std::memcpy(buffer, chosen.data(), copied);
  buffer[copied] = '\0';
  return ERROR_SUCCESS;
}

fw::UniqueLibrary LoadLanguageModule(HMODULE owner, const std::string& base_name) {
  char path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameA(owner, path, MAX_PATH);
  // A length of MAX_PATH means that the path was truncated, so it is dropped just like a failed
  // query.
  std::string folder(path, length < MAX_PATH ? length : 0);
  // The last backslash is kept. If there is none, npos + 1 wraps to 0 and the folder becomes
  // empty, leaving a bare file name in the pattern.
  folder.erase(folder.find_last_of('\\') + 1);
  const std::string pattern = folder + base_name + kPlaceholder + ".nls";

  char extension[kLocaleValueSize] = {};
  if (SelectLanguageExtension(extension, sizeof(extension)) == ERROR_SUCCESS && extension[0]) {
    fw::UniqueLibrary module = fw::LoadResourceLibrary(ReplacePlaceholder(pattern, extension));
    if (module) return module;
  }
  for (const char* fallback : kFallbackExtensions) {
    const std::string name = ReplacePlaceholder(pattern, fallback);
    // Languages that are not installed are passed over without a load attempt.
    if (!PathExists(name)) continue;
    fw::UniqueLibrary module = fw::LoadResourceLibrary(name);
    if (module) return module;
  }
  return fw::LoadResourceLibrary(ReplacePlaceholder(pattern, ""));
}

void SetUserUiLanguageForTesting(LANGID language) { UserUiLanguageOverride().Set(language); }

}  // namespace common
