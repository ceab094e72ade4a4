// One move-only registry key.
#pragma once

#include <windows.h>

#include <string>

#include "framework/unique_resource.h"

namespace fw {

class RegKey {
 public:
  RegKey() = default;

  // Open and Create change nothing on failure.
  HRESULT Open(HKEY root, const std::string& path, REGSAM access = KEY_READ);
  HRESULT Create(HKEY root, const std::string& path, REGSAM access = KEY_READ | KEY_WRITE);

  // Reads a REG_SZ or REG_EXPAND_SZ value, terminated or not; `*out` is left
  // alone on failure. An empty name reads the default value.
  HRESULT ReadString(const std::string& name, std::string* out) const;
  HRESULT ReadDword(const std::string& name, DWORD* out) const;

  // Writes REG_SZ; with `terminate` the data includes the NUL.
  HRESULT WriteString(const std::string& name, const std::string& value, bool terminate = true) const;
  HRESULT WriteDword(const std::string& name, DWORD value) const;

  HKEY get() const { return key_.get(); }
  explicit operator bool() const { return static_cast<bool>(key_); }

  // Deletes `path` with all its subkeys; S_FALSE when it did not exist.
  static HRESULT DeleteTree(HKEY root, const std::string& path);

 private:
  UniqueHkey key_;
};

}  // namespace fw
