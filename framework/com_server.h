// The four exports of an in-process COM server, over the module's classes.
#pragma once

#include <windows.h>

#include <string>

#include "framework/hresult.h"

namespace fw {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidText(const GUID& guid);
// Creates HKEY_CLASSES_ROOT\<path> and writes its string value `name` ("" for
// the default value).
HRESULT WriteKey(const std::string& path, const std::string& name, const std::string& value);

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT CanUnloadNow();

// DllMain of a server of ours: on attach, thread notifications off and
// `start_up`; on a detach that is not the process's exit (other DLLs may be
// gone then), `shut_down` (optional) and Module::Shutdown. FALSE when
// either throws.
BOOL HandleDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved,
                   void (*start_up)(HINSTANCE), void (*shut_down)() = nullptr);

// Writes, for every class, both ProgIDs (the version-independent one with
// CurVer), the CLSID key with ProgID, VersionIndependentProgID, Programmable,
// InprocServer32 (ThreadingModel "Apartment") and TypeLib, and for a control
// its second versioned ProgID, Control, ToolboxBitmap32, MiscStatus and
// Version; then registers the embedded type library.
HRESULT RegisterServer();
// Removes exactly what RegisterServer wrote. Keys already gone are no error.
HRESULT UnregisterServer();

}  // namespace fw

// Defines the guarded DllGetClassObject and DllCanUnloadNow exports, the
// same in every server of ours.
#define FW_DEFINE_CLASS_OBJECT_EXPORTS()                                              \
  extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) { \
    COM_METHOD_GUARD_BEGIN                                                            \
    return fw::GetClassObject(clsid, iid, out);                                       \
    COM_METHOD_GUARD_END                                                              \
  }                                                                                   \
  extern "C" HRESULT WINAPI DllCanUnloadNow() {                                       \
    COM_METHOD_GUARD_BEGIN                                                            \
    return fw::CanUnloadNow();                                                        \
    COM_METHOD_GUARD_END                                                              \
  }
