#include "framework/reg_key.h"

#include <vector>

#include "framework/bstr.h"
#include "framework/hresult.h"

namespace fw {

HRESULT RegKey::Open(HKEY root, const std::string& path, REGSAM access) {
  HKEY key = nullptr;
  const LONG rc = ::RegOpenKeyExA(root, path.c_str(), 0, access, &key);
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  key_.reset(key);
  return S_OK;
}

HRESULT RegKey::Create(HKEY root, const std::string& path, REGSAM access) {
  HKEY key = nullptr;
  const LONG rc = ::RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    access, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  key_.reset(key);
  return S_OK;
}

HRESULT RegKey::ReadString(const std::string& name, std::string* out) const {
  DWORD type = 0;
  DWORD size = 0;
  LONG rc = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  if (type != REG_SZ && type != REG_EXPAND_SZ) return HRESULT_FROM_WIN32(ERROR_INVALID_DATATYPE);
  std::vector<char> data(size + 1, '\0');
  rc = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &size);
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  data[size] = '\0';
  out->assign(data.data());
  return S_OK;
}

HRESULT RegKey::ReadDword(const std::string& name, DWORD* out) const {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LONG rc = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(&value), &size);
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  if (type != REG_DWORD) return HRESULT_FROM_WIN32(ERROR_INVALID_DATATYPE);
  *out = value;
  return S_OK;
}

HRESULT RegKey::WriteString(const std::string& name, const std::string& value,
                            bool terminate) const {
  // NOTE: the wide call stores exactly the given length; Wine's narrow one
  // always appends a NUL.
  const std::wstring wide_name = Widen(name);
  const std::wstring wide_value = Widen(value);
  const DWORD size = static_cast<DWORD>((wide_value.size() + (terminate ? 1 : 0)) * sizeof(wchar_t));
  return HrFromWin32(::RegSetValueExW(key_.get(), wide_name.c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(wide_value.c_str()), size));
}

HRESULT RegKey::WriteDword(const std::string& name, DWORD value) const {
  return HrFromWin32(::RegSetValueExA(key_.get(), name.c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&value), sizeof(value)));
}

HRESULT RegKey::DeleteTree(HKEY root, const std::string& path) {
  const LONG rc = ::RegDeleteTreeA(root, path.c_str());
  if (rc == ERROR_FILE_NOT_FOUND) return S_FALSE;
  return HrFromWin32(rc);
}

}  // namespace fw
