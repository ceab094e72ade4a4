// Registry root names, the one-string value and record paths, and the small
// registry operations built on them. Narrow (ANSI) text throughout. Every
// operation answers an HRESULT: S_OK when done, S_FALSE when the key or value
// is not there, else the failure. None shows anything; callers tell the user.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "framework/reg_key.h"

namespace common {

// Buffer sizes that bound what is read.
inline constexpr DWORD kPathValueSize = 1300;       // GetRegistryStringByPath
inline constexpr size_t kLegacyPathSize = 520;      // composed legacy key path, NUL included
inline constexpr DWORD kLegacyValueSize = 520;      // GetLegacyProductString
inline constexpr char kLegacyProductRoot[] = "Software\\Corvane\\Netholm";
inline constexpr char kClassesKey[] = "Software\\Classes";

// Maps "HKLM", "HKCU", "HKCR" and their long forms (exact case) to the root.
// "HKAR" and "HKEY_AUTO_ROOT" give `automatic_root`; callers without an
// automatic root (the runtime) leave it null, so those names are unknown.
// Unknown names give null.
HKEY RootFromName(const std::string& name, HKEY automatic_root = nullptr);

// "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT" or
// "HKEY_UNKNOWN".
const char* RootToName(HKEY root);

// Reads the value named by a path root\key\value (a trailing backslash names
// the default value), whatever its type, up to its first zero byte and at most
// kPathValueSize bytes. S_FALSE when the root is unknown or the key or value
// cannot be read, E_INVALIDARG when the path has fewer than two backslashes.
// `out` is emptied first and set only on success.
HRESULT GetRegistryStringByPath(const std::string& path, std::string* out);

// As above for a 4-byte value; `out` is written only on success.
HRESULT GetRegistryDWORDByPath(const std::string& path, DWORD* out);

// Splits a record path root\key\value with an optional trailing "*"
// (recursive: the whole key). Unknown root names give a null root. Returns
// false, leaving `key_path` and `value_name` alone, when there is no root part
// or no non-empty key part.
bool ParseRegistryEntryPath(const std::string& path, HKEY* root, std::string* key_path,
                            std::string* value_name, bool* recursive,
                            HKEY automatic_root = nullptr);

// Reads a value (any type) into `buffer`, which always ends terminated; text
// that does not fit with its terminator fails with ERROR_MORE_DATA. When the
// key opened but the value could not be read, `buffer` holds "".
HRESULT GetRegistryString(HKEY root, const std::string& key_path, const std::string& value_name,
                          char* buffer, DWORD buffer_size);

// Creates or opens the key and writes `text` as REG_SZ without a terminating
// NUL; `length` limits the bytes of `text` written (-1: all of it).
HRESULT SetRegistryString(HKEY root, const std::string& key_path, const std::string& value_name,
                          const std::string& text, int length = -1);

// Deletes `key_path` below `parent` (a root or an open key) with all its
// subkeys. A subkey that cannot be deleted is passed over; the key then stays
// and its failure is returned. An empty `key_path` is E_INVALIDARG.
HRESULT DeleteKeyRecursive(HKEY parent, const std::string& key_path);

// The legacy product operations work on "Software\Corvane\Netholm\<product>"
// or "...\<product>\<subkey>" (empty `subkey`). A path that would not fit in
// kLegacyPathSize never reaches the registry: the operations then fail with
// ERROR_FILENAME_EXCED_RANGE.

// GetRegistryString on the legacy product key, at most kLegacyValueSize bytes.
// `out` is set on success, emptied when the key opened but the value could
// not be read, else left alone.
HRESULT GetLegacyProductString(HKEY root, const std::string& product, const std::string& subkey,
                               const std::string& value_name, std::string* out);

// Writes REG_SZ (no NUL; `length` as in SetRegistryString) below the legacy
// product key.
HRESULT SetLegacyProductString(HKEY root, const std::string& product, const std::string& subkey,
                               const std::string& value_name, const std::string& text,
                               int length = -1);

// DeleteKeyRecursive on the legacy product key; an empty `product` deletes
// nothing (E_INVALIDARG).
HRESULT DeleteLegacyProductKey(HKEY root, const std::string& product, const std::string& subkey);

// Opens Software\Classes below `root` into `key`, creating it when missing (a
// fresh user profile may lack it), so that per-user classes never fall
// through to the machine's.
HRESULT OpenClassesKey(HKEY root, REGSAM access, fw::RegKey* key);

}  // namespace common
