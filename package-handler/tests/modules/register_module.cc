// Registers one key below HKEY_CLASSES_ROOT, named by the environment, so
// that concurrent tests use keys of their own.
#include <windows.h>

#include <string>

#include "framework/reg_key.h"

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
  fw::RegKey key;
  if (FAILED(key.Create(HKEY_CLASSES_ROOT, name, KEY_WRITE))) return E_FAIL;
  key.WriteString("", "registered");
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  const std::string name = KeyName();
  if (name.empty()) return E_FAIL;
  return fw::RegKey::DeleteKey(HKEY_CLASSES_ROOT, name) == S_OK ? S_OK : E_FAIL;
}
