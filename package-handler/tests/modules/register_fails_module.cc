// Registration exports that always fail.
#include <windows.h>
#include <olectl.h>

// The export exists but returns a failure HRESULT, unlike a module that lacks it.
extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() { return SELFREG_E_CLASS; }

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() { return SELFREG_E_CLASS; }
