// Registers one key below HKEY_CLASSES_ROOT, named by the environment, so
// that concurrent tests use keys of their own.
#include <windows.h>

#include <string>

namespace {

std::string KeyName() {
  char name[260] = {};
  const DWORD length = ::GetEnvironmentVariableA("TARVIK_TEST_MODULE_KEY", name, sizeof(name));
  return length > 0 && length < sizeof(name) ? name : "";
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  const std::string name = KeyName();
  if (name.empty()) return E_FAIL;
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    return E_FAIL;
  }
  static const char kData[] = "registered";
  ::RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kData), sizeof(kData));
  ::RegCloseKey(key);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  const std::string name = KeyName();
  if (name.empty()) return E_FAIL;
  return ::RegDeleteKeyA(HKEY_CLASSES_ROOT, name.c_str()) == ERROR_SUCCESS ? S_OK : E_FAIL;
}
