/*
 * Wraps the registry calls on one open key, turning result codes into HRESULTs and writing to the
 * caller's output only on success. Open or Create must come before the reads, writes and
 * enumerations, which work on the held handle; the static deletions start from a given key
 * instead. Narrow text reads run through ReadBytes, wide ones through ReadWideBytes.
 */
#include "framework/reg_key.h"

#include "framework/bstr.h"
#include "framework/hresult.h"

namespace fw {
namespace {

constexpr DWORD kMaxKeyNameChars = 256;      // 255 and the NUL
constexpr DWORD kMaxValueNameChars = 16384;  // 16383 and the NUL

REGSAM ViewFlag(RegView view) {
  switch (view) {
    case RegView::k32Bit: return KEY_WOW64_32KEY;
    case RegView::k64Bit: return KEY_WOW64_64KEY;
    case RegView::kNative: break;
  }
  // No flag: the process gets its own default view.
  return 0;
}

// Deleting what is not there gives S_FALSE, which passes SUCCEEDED yet can be told from S_OK.
HRESULT Absent(LONG rc) { return rc == ERROR_FILE_NOT_FOUND ? S_FALSE : HrFromWin32(rc); }

}  // namespace

HRESULT RegKey::Open(HKEY root, const std::string& path, REGSAM access, RegView view) {
  HKEY key = nullptr;
  const LONG rc = ::RegOpenKeyExA(root, path.c_str(), 0, access | ViewFlag(view), &key);
  // On failure the key held before stays open, as key_ changes only below.
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  key_.reset(key);
  return S_OK;
}

HRESULT RegKey::Create(HKEY root, const std::string& path, REGSAM access, RegView view) {
  HKEY key = nullptr;
  const LONG rc = ::RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    access | ViewFlag(view), nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  key_.reset(key);
  return S_OK;
}

HRESULT RegKey::ReadString(const std::string& name, std::string* out) const {
  DWORD type = 0;
  DWORD size = 0;
  // This call asks only for type and size; if the value grows before ReadText fetches it, the
  // result is ERROR_MORE_DATA.
  const LONG rc = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  // Variables in a REG_EXPAND_SZ are returned unexpanded.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return HRESULT_FROM_WIN32(ERROR_INVALID_DATATYPE);
  return ReadText(name, size, out);
}

HRESULT RegKey::ReadDword(const std::string& name, DWORD* out) const {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  // Data over four bytes fails here with ERROR_MORE_DATA, whatever its type; shorter data of
  // another type, such as a two-byte binary value, gets as far as the type check.
  const LONG rc = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(&value), &size);
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  if (type != REG_DWORD) return HRESULT_FROM_WIN32(ERROR_INVALID_DATATYPE);
  *out = value;
  return S_OK;
}

HRESULT RegKey::ReadBytes(const std::string& name, DWORD max_bytes, std::string* data,
                          DWORD* type) const {
  // One spare NUL behind the data for ReadText.
  std::string buffer(static_cast<size_t>(max_bytes) + 1, '\0');
  DWORD size = max_bytes;
  DWORD value_type = REG_NONE;
  const LONG rc = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, &value_type,
                                     reinterpret_cast<BYTE*>(&buffer[0]), &size);
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  // The size is that of the stored bytes, so a terminator counts: "abcd" stored with its NUL gives
  // five.
  buffer.resize(size);
  *data = std::move(buffer);
  if (type) *type = value_type;
  return S_OK;
}

HRESULT RegKey::ReadText(const std::string& name, DWORD max_bytes, std::string* out,
                         DWORD* type) const {
  std::string data;
  PROPAGATE_HR(ReadBytes(name, max_bytes, &data, type));
  // Stops at the first NUL, so "ab" comes out the same whether it was stored with none, one or
  // several. The type is reported but not checked.
  out->assign(data.c_str());
  return S_OK;
}

HRESULT RegKey::ReadWideBytes(const std::string& name, DWORD max_bytes, std::wstring* data,
                              DWORD* type) const {
  const std::wstring wide_name = Widen(name);
  // Rounded up so that an odd limit fits: 9 bytes give 5 characters, room for 10; an even limit
  // leaves one spare.
  std::wstring buffer(max_bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD size = max_bytes;
  DWORD value_type = REG_NONE;
  const LONG rc = ::RegQueryValueExW(key_.get(), wide_name.c_str(), nullptr, &value_type,
                                     reinterpret_cast<BYTE*>(&buffer[0]), &size);
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  // Half a character, as in 7 bytes, is refused rather than cut.
  if (size % sizeof(wchar_t) != 0) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  buffer.resize(size / sizeof(wchar_t));
  *data = std::move(buffer);
  if (type) *type = value_type;
  return S_OK;
}

HRESULT RegKey::ReadMultiString(const std::string& name, DWORD max_bytes,
                                std::wstring* data) const {
  std::wstring wide;
  DWORD type = REG_NONE;
  PROPAGATE_HR(ReadWideBytes(name, max_bytes, &wide, &type));
  if (type != REG_MULTI_SZ) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  *data = std::move(wide);
  return S_OK;
}

bool RegKey::HasValue(const std::string& name) const {
  // Any error, not just absence, reads as false.
  return ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

HRESULT RegKey::WriteString(const std::string& name, const std::string& value,
                            bool terminate) const {
  // NOTE: the wide call stores exactly the given length; Wine's narrow one
  // always appends a NUL.
  const std::wstring wide_name = Widen(name);
  const std::wstring wide_value = Widen(value);
  // For "abc" this is 8 bytes with the terminator and 6 without.
  const DWORD size = static_cast<DWORD>((wide_value.size() + (terminate ? 1 : 0)) * sizeof(wchar_t));
  return HrFromWin32(::RegSetValueExW(key_.get(), wide_name.c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(wide_value.c_str()), size));
}

HRESULT RegKey::WriteDword(const std::string& name, DWORD value) const {
  return WriteBytes(name, REG_DWORD, &value, sizeof(value));
}

HRESULT RegKey::WriteBytes(const std::string& name, DWORD type, const void* data,
                           DWORD size) const {
  return HrFromWin32(::RegSetValueExA(key_.get(), name.c_str(), 0, type,
                                      static_cast<const BYTE*>(data), size));
}

HRESULT RegKey::WriteMultiString(const std::string& name, const std::wstring& data) const {
  const std::wstring wide_name = Widen(name);
  // Nothing is appended, so `data` must carry its own NULs: a list of "a" and "b" needs five
  // characters, 10 bytes.
  return HrFromWin32(::RegSetValueExW(key_.get(), wide_name.c_str(), 0, REG_MULTI_SZ,
                                      reinterpret_cast<const BYTE*>(data.data()),
                                      static_cast<DWORD>(data.size() * sizeof(wchar_t))));
}

HRESULT RegKey::EnumSubkey(DWORD index, std::string* name) const {
  char buffer[kMaxKeyNameChars];
  DWORD size = kMaxKeyNameChars;
  const LONG rc =
      ::RegEnumKeyExA(key_.get(), index, buffer, &size, nullptr, nullptr, nullptr, nullptr);
  // Past the last index this is ERROR_NO_MORE_ITEMS, which can end a caller's loop. Deleting
  // subkeys during a walk shifts the indexes.
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  name->assign(buffer, size);
  return S_OK;
}

HRESULT RegKey::EnumValue(DWORD index, std::string* name) const {
  std::string buffer(kMaxValueNameChars, '\0');
  DWORD size = kMaxValueNameChars;
  const LONG rc =
      ::RegEnumValueA(key_.get(), index, &buffer[0], &size, nullptr, nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return HrFromWin32(rc);
  buffer.resize(size);
  *name = std::move(buffer);
  return S_OK;
}

HRESULT RegKey::DeleteValue(const std::string& name) const {
  return Absent(::RegDeleteValueA(key_.get(), name.c_str()));
}

HRESULT RegKey::DeleteKey(HKEY parent, const std::string& path, RegView view) {
  // A key that still has subkeys is not deleted; DeleteTree is for those.
  return Absent(::RegDeleteKeyExA(parent, path.c_str(), ViewFlag(view), 0));
}

HRESULT RegKey::DeleteTree(HKEY root, const std::string& path, RegView view) {
  // RegDeleteTreeA takes no view flag, so another view is reached through a key opened in it.
  if (view == RegView::kNative) return Absent(::RegDeleteTreeA(root, path.c_str()));
  RegKey key;
  const HRESULT hr = key.Open(root, path, KEY_ALL_ACCESS, view);
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return S_FALSE;
  PROPAGATE_HR(hr);
  // With no subkey name this empties the key but leaves the key itself.
  PROPAGATE_HR(HrFromWin32(::RegDeleteTreeA(key.get(), nullptr)));
  // Gives up the handle first, since an open key is only marked for deletion until its last handle
  // closes.
  key = RegKey();
  return DeleteKey(root, path, view);
}

}  // namespace fw
