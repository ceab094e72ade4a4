#include "common/registry_paths.h"

#include <cstring>

#include "framework/hresult.h"
#include "framework/message_box.h"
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

// Opens the key of a value path for querying; 0, 1 or E_INVALIDARG as the
// path readers answer.
HRESULT OpenValuePath(const std::string& path, fw::RegKey* key, std::string* value_name) {
  std::string root_name;
  std::string key_path;
  if (!SplitValuePath(path, &root_name, &key_path, value_name)) return E_INVALIDARG;
  const HKEY root = RootFromName(root_name);
  if (!root || FAILED(key->Open(root, key_path, KEY_QUERY_VALUE))) return S_FALSE;
  return S_OK;
}

// GetRegistryString without the report: 0 when read, else the error. Sets
// `*opened` when the key opened; `buffer` then holds the text or "".
LONG ReadString(HKEY root, const std::string& key_path, const std::string& value_name,
                char* buffer, DWORD buffer_size, bool* opened = nullptr) {
  if (!buffer || buffer_size == 0) return ERROR_INVALID_PARAMETER;
  fw::RegKey key;
  HRESULT hr = key.Open(root, key_path, KEY_QUERY_VALUE);
  if (FAILED(hr)) return fw::Win32FromHr(hr);
  if (opened) *opened = true;
  std::string text;
  hr = key.ReadText(value_name, buffer_size, &text);
  if (SUCCEEDED(hr) && text.size() >= buffer_size) hr = HRESULT_FROM_WIN32(ERROR_MORE_DATA);
  if (FAILED(hr)) {
    buffer[0] = '\0';
    return fw::Win32FromHr(hr);
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return ERROR_SUCCESS;
}

// The legacy product key path, uncut; it may be used only when it fits.
std::string LegacyKeyPath(const std::string& product, const std::string& subkey) {
  std::string path = std::string(kLegacyProductRoot) + "\\" + product;
  if (!subkey.empty()) path += "\\" + subkey;
  return path;
}

bool FitsLegacyPath(const std::string& path) { return path.size() < kLegacyPathSize; }

// ShowRegistryError for a failed access to root\key\value.
void ReportFailure(LONG rc, HKEY root, const std::string& key_path, const std::string& value_name) {
  ShowRegistryError(static_cast<DWORD>(rc), fw::FormatText("%s\\%s\\%s", RootToName(root),
                                                           key_path.c_str(), value_name.c_str()));
}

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

bool GetRegistryString(HKEY root, const std::string& key_path, const std::string& value_name,
                       char* buffer, DWORD buffer_size, bool report) {
  const LONG rc = ReadString(root, key_path, value_name, buffer, buffer_size);
  if (rc == ERROR_SUCCESS) return true;
  if (report) ReportFailure(rc, root, key_path, value_name);
  return false;
}

LONG SetRegistryString(HKEY root, const std::string& key_path, const std::string& value_name,
                       const std::string& text, int length) {
  fw::RegKey key;
  const HRESULT hr = key.Create(root, key_path, KEY_READ | KEY_WRITE);
  if (FAILED(hr)) return fw::Win32FromHr(hr);
  return fw::Win32FromHr(key.WriteString(value_name, Limited(text, length), false));
}

LONG DeleteKeyRecursive(HKEY parent, const std::string& key_path) {
  if (key_path.empty()) return ERROR_INVALID_PARAMETER;
  fw::RegKey key;
  const HRESULT hr = key.Open(parent, key_path, KEY_ALL_ACCESS);
  if (FAILED(hr)) return fw::Win32FromHr(hr);
  // A subkey that stays is passed over, so the walk always ends.
  DWORD index = 0;
  std::string name;
  while (SUCCEEDED(key.EnumSubkey(index, &name))) {
    if (DeleteKeyRecursive(key.get(), name) != ERROR_SUCCESS) ++index;
  }
  key = fw::RegKey();
  const HRESULT deleted = fw::RegKey::DeleteKey(parent, key_path);
  return deleted == S_FALSE ? ERROR_FILE_NOT_FOUND : fw::Win32FromHr(deleted);
}

bool GetLegacyProductString(HKEY root, const std::string& product, const std::string& subkey,
                            const std::string& value_name, std::string* out) {
  const std::string key_path = LegacyKeyPath(product, subkey);
  if (!FitsLegacyPath(key_path)) return false;
  char buffer[kLegacyValueSize];
  bool opened = false;
  const LONG rc = ReadString(root, key_path, value_name, buffer, sizeof(buffer), &opened);
  if (opened) out->assign(buffer);
  return rc == ERROR_SUCCESS;
}

bool SetLegacyProductString(HKEY root, const std::string& product, const std::string& subkey,
                            const std::string& value_name, const std::string& text, int length,
                            bool report) {
  const std::string key_path = LegacyKeyPath(product, subkey);
  const LONG rc = FitsLegacyPath(key_path)
                      ? SetRegistryString(root, key_path, value_name, text, length)
                      : ERROR_FILENAME_EXCED_RANGE;
  if (rc == ERROR_SUCCESS) return true;
  if (report) ReportFailure(rc, root, key_path, value_name);
  return false;
}

void DeleteLegacyProductKey(HKEY root, const std::string& product, const std::string& subkey) {
  // Without a product the path would name the whole product-family key.
  if (product.empty()) return;
  const std::string key_path = LegacyKeyPath(product, subkey);
  if (FitsLegacyPath(key_path)) DeleteKeyRecursive(root, key_path);
}

HRESULT OpenClassesKey(HKEY root, REGSAM access, fw::RegKey* key) {
  return key->Create(root, kClassesKey, access);
}

void ShowRegistryError(DWORD error, const std::string& text) {
  std::string message = text;
  if (message.empty() && error == 0) message = "Unknown Error";
  if (error != 0) {
    const std::string system_text = fw::SystemErrorText(error);
    if (!system_text.empty()) {
      if (!text.empty()) message += "\n";
      message += system_text;
    }
  }
  fw::ShowMessageBox(nullptr, message, "Error", MB_ICONERROR | MB_OK);
}

}  // namespace common
