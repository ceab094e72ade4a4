// The four exports of an in-process COM server, over the module's classes.
#pragma once

#include <windows.h>

#include <string>

namespace fw {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidText(const GUID& guid);
// Creates HKEY_CLASSES_ROOT\<path> and writes its string value `name` ("" for
// the default value).
HRESULT WriteKey(const std::string& path, const std::string& name, const std::string& value);

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT CanUnloadNow();

// Writes, for every class, both ProgIDs (the version-independent one with
// CurVer), the CLSID key with ProgID, VersionIndependentProgID, Programmable,
// InprocServer32 (ThreadingModel "Apartment") and TypeLib, and for a control
// its second versioned ProgID, Control, ToolboxBitmap32, MiscStatus and
// Version; then registers the embedded type library.
HRESULT RegisterServer();
// Removes exactly what RegisterServer wrote. Keys already gone are no error.
HRESULT UnregisterServer();

}  // namespace fw
