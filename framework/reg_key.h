// One move-only registry key: every registry access of the DLLs goes through
// it. Narrow (ANSI) names and text; wide only for raw multi-string data.
#pragma once

#include <windows.h>

#include <string>

#include "framework/unique_resource.h"

namespace fw {

// Which registry view of a 64-bit system a key is opened in.
enum class RegView { kNative, k32Bit, k64Bit };

class RegKey {
 public:
  RegKey() = default;

  // Open and Create change nothing on failure.
  HRESULT Open(HKEY root, const std::string& path, REGSAM access = KEY_READ,
               RegView view = RegView::kNative);
  HRESULT Create(HKEY root, const std::string& path, REGSAM access = KEY_READ | KEY_WRITE,
                 RegView view = RegView::kNative);

  // Reads a REG_SZ or REG_EXPAND_SZ value, terminated or not; `*out` is left
  // alone on failure. An empty name reads the default value.
  HRESULT ReadString(const std::string& name, std::string* out) const;
  HRESULT ReadDword(const std::string& name, DWORD* out) const;

  // The raw data (narrow call: strings come in the ANSI code page) and type of
  // a value of at most `max_bytes` bytes; a larger value fails with
  // ERROR_MORE_DATA. `*data` and `*type` (optional) are left alone on failure.
  HRESULT ReadBytes(const std::string& name, DWORD max_bytes, std::string* data,
                    DWORD* type = nullptr) const;
  // ReadBytes cut at its first NUL, whatever the type: data with or without
  // a terminator reads the same.
  HRESULT ReadText(const std::string& name, DWORD max_bytes, std::string* out,
                   DWORD* type = nullptr) const;
  // ReadBytes through the wide call: strings come as UTF-16, every NUL kept.
  // An odd byte count is ERROR_INVALID_DATA.
  HRESULT ReadWideBytes(const std::string& name, DWORD max_bytes, std::wstring* data,
                        DWORD* type = nullptr) const;
  // ReadWideBytes of a REG_MULTI_SZ value; another type is ERROR_INVALID_DATA.
  HRESULT ReadMultiString(const std::string& name, DWORD max_bytes, std::wstring* data) const;
  // True when the value exists, whatever its size or type.
  bool HasValue(const std::string& name) const;

  // Writes REG_SZ; with `terminate` the data includes the NUL.
  HRESULT WriteString(const std::string& name, const std::string& value, bool terminate = true) const;
  HRESULT WriteDword(const std::string& name, DWORD value) const;
  HRESULT WriteBytes(const std::string& name, DWORD type, const void* data, DWORD size) const;
  // Writes `data` exactly as REG_MULTI_SZ: the caller supplies every NUL.
  HRESULT WriteMultiString(const std::string& name, const std::wstring& data) const;

  // Name of the subkey or value at `index`; ERROR_NO_MORE_ITEMS past the end.
  HRESULT EnumSubkey(DWORD index, std::string* name) const;
  HRESULT EnumValue(DWORD index, std::string* name) const;

  // S_FALSE when the value was not there.
  HRESULT DeleteValue(const std::string& name) const;

  HKEY get() const { return key_.get(); }
  explicit operator bool() const { return static_cast<bool>(key_); }

  // Deletes `path` (which must have no subkeys) below `parent`; S_FALSE when
  // it did not exist.
  static HRESULT DeleteKey(HKEY parent, const std::string& path, RegView view = RegView::kNative);
  // Deletes `path` with all its subkeys; S_FALSE when it did not exist.
  static HRESULT DeleteTree(HKEY root, const std::string& path, RegView view = RegView::kNative);

 private:
  UniqueHkey key_;
};

}  // namespace fw
