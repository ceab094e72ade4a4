#include "common/registry_paths.h"

#include <cstring>

#include "framework/hresult.h"
#include "framework/reg_key.h"
#include "framework/strings.h"

namespace common {
namespace {

constexpr char kAutoRootShort[] = "HKAR";
constexpr char kAutoRootLong[] = "HKEY_AUTO_ROOT";

// root\key\value: the root name before the first backslash, the value name
// after the last one. False when there are fewer than two backslashes.
bool SplitValuePath(const std::string& path, std::string* root_name, std::string* key_path,
                    std::string* value_name) {
  const size_t first = path.find('\\');
  if (first == std::string::npos) return false;
  const size_t last = path.rfind('\\');
  if (last == first) return false;
  *root_name = path.substr(0, first);
  *key_path = path.substr(first + 1, last - first - 1);
  *value_name = path.substr(last + 1);
  return true;
}

// Opens the key of a value path for querying: S_OK, S_FALSE when the root is
// unknown or the key absent or unreadable, E_INVALIDARG for a malformed path.
HRESULT OpenValuePath(const std::string& path, fw::RegKey* key, std::string* value_name) {
  std::string root_name;
  std::string key_path;
  if (!SplitValuePath(path, &root_name, &key_path, value_name)) return E_INVALIDARG;
  const HKEY root = RootFromName(root_name);
  if (!root || FAILED(key->Open(root, key_path, KEY_QUERY_VALUE))) return S_FALSE;
  return S_OK;
}

// Absent keys and values are S_FALSE; other failures stay what they are.
HRESULT AbsentIsFalse(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
                 hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
             ? S_FALSE
             : hr;
}

// GetRegistryString. Sets `*opened` when the key opened; `buffer` then holds
// the text or "".
HRESULT ReadString(HKEY root, const std::string& key_path, const std::string& value_name,
                   char* buffer, DWORD buffer_size, bool* opened = nullptr) {
  if (!buffer || buffer_size == 0) return E_INVALIDARG;
  fw::RegKey key;
  HRESULT hr = key.Open(root, key_path, KEY_QUERY_VALUE);
  if (FAILED(hr)) return AbsentIsFalse(hr);
  if (opened) *opened = true;
  std::string text;
  hr = key.ReadText(value_name, buffer_size, &text);
  if (SUCCEEDED(hr) && text.size() >= buffer_size) hr = HRESULT_FROM_WIN32(ERROR_MORE_DATA);
  if (FAILED(hr)) {
    buffer[0] = '\0';
    return AbsentIsFalse(hr);
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return S_OK;
}

// The legacy product key path, uncut; it may be used only when it fits.
std::string LegacyKeyPath(const std::string& product, const std::string& subkey) {
  std::string path = std::string(kLegacyProductRoot) + "\\" + product;
  if (!subkey.empty()) path += "\\" + subkey;
  return path;
}

bool FitsLegacyPath(const std::string& path) { return path.size() < kLegacyPathSize; }

std::string Limited(const std::string& text, int length) {
  if (length < 0 || static_cast<size_t>(length) >= text.size()) return text;
  return text.substr(0, static_cast<size_t>(length));
}

}  // namespace

HKEY RootFromName(const std::string& name, HKEY automatic_root) {
  if (automatic_root && (name == kAutoRootShort || name == kAutoRootLong)) return automatic_root;
  if (name == "HKLM" || name == "HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
  if (name == "HKCU" || name == "HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
  if (name == "HKCR" || name == "HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
  return nullptr;
}

const char* RootToName(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  return "HKEY_UNKNOWN";
}

HRESULT GetRegistryStringByPath(const std::string& path, std::string* out) {
  out->clear();
  fw::RegKey key;
  std::string value_name;
  const HRESULT hr = OpenValuePath(path, &key, &value_name);
  if (hr != S_OK) return hr;
  return SUCCEEDED(key.ReadText(value_name, kPathValueSize, out)) ? S_OK : S_FALSE;
}

HRESULT GetRegistryDWORDByPath(const std::string& path, DWORD* out) {
  fw::RegKey key;
  std::string value_name;
  const HRESULT hr = OpenValuePath(path, &key, &value_name);
  if (hr != S_OK) return hr;
  std::string data;
  if (FAILED(key.ReadBytes(value_name, sizeof(DWORD), &data))) return S_FALSE;
  DWORD value = 0;
  std::memcpy(&value, data.data(), data.size());
  *out = value;
  return S_OK;
}

bool ParseRegistryEntryPath(const std::string& path, HKEY* root, std::string* key_path,
                            std::string* value_name, bool* recursive, HKEY automatic_root) {
  *recursive = false;
  if (path.find('\\') == std::string::npos) return false;
  std::string text = path;
  if (text.back() == '*') {
    *recursive = true;
    text.pop_back();
  }
  std::string root_name;
  std::string key;
  std::string value;
  const bool split = SplitValuePath(text, &root_name, &key, &value);
  *root = RootFromName(split ? root_name : text.substr(0, text.find('\\')), automatic_root);
  // An empty key part would name the root itself.
  if (!split || key.empty()) return false;
  *key_path = key;
  *value_name = value;
  return true;
}

HRESULT GetRegistryString(HKEY root, const std::string& key_path, const std::string& value_name,
                          char* buffer, DWORD buffer_size) {
  return ReadString(root, key_path, value_name, buffer, buffer_size);
}

HRESULT SetRegistryString(HKEY root, const std::string& key_path, const std::string& value_name,
                          const std::string& text, int length) {
  fw::RegKey key;
  PROPAGATE_HR(key.Create(root, key_path, KEY_READ | KEY_WRITE));
  return key.WriteString(value_name, Limited(text, length), false);
}

HRESULT DeleteKeyRecursive(HKEY parent, const std::string& key_path) {
  if (key_path.empty()) return E_INVALIDARG;
  fw::RegKey key;
  const HRESULT hr = key.Open(parent, key_path, KEY_ALL_ACCESS);
  if (FAILED(hr)) return AbsentIsFalse(hr);
  // A subkey that stays is passed over, so the walk always ends.
  DWORD index = 0;
  std::string name;
  while (SUCCEEDED(key.EnumSubkey(index, &name))) {
    if (DeleteKeyRecursive(key.get(), name) != S_OK) ++index;
  }
  key = fw::RegKey();
  return fw::RegKey::DeleteKey(parent, key_path);
}

HRESULT GetLegacyProductString(HKEY root, const std::string& product, const std::string& subkey,
                               const std::string& value_name, std::string* out) {
  const std::string key_path = LegacyKeyPath(product, subkey);
  if (!FitsLegacyPath(key_path)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  char buffer[kLegacyValueSize];
  bool opened = false;
  const HRESULT hr = ReadString(root, key_path, value_name, buffer, sizeof(buffer), &opened);
  if (opened) out->assign(buffer);
  return hr;
}

HRESULT SetLegacyProductString(HKEY root, const std::string& product, const std::string& subkey,
                               const std::string& value_name, const std::string& text,
                               int length) {
  const std::string key_path = LegacyKeyPath(product, subkey);
  if (!FitsLegacyPath(key_path)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  return SetRegistryString(root, key_path, value_name, text, length);
}

HRESULT DeleteLegacyProductKey(HKEY root, const std::string& product, const std::string& subkey) {
  // Without a product the path would name the whole product-family key.
  if (product.empty()) return E_INVALIDARG;
  const std::string key_path = LegacyKeyPath(product, subkey);
  if (!FitsLegacyPath(key_path)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  return DeleteKeyRecursive(root, key_path);
}

HRESULT OpenClassesKey(HKEY root, REGSAM access, fw::RegKey* key) {
  return key->Create(root, kClassesKey, access);
}

}  // namespace common
