// The four exports of an in-process COM server, over the module's classes.
#pragma once

#include <windows.h>

namespace fw {

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT CanUnloadNow();

// Writes, for every class, both ProgIDs (the version-independent one with
// CurVer), the CLSID key with ProgID, VersionIndependentProgID, Programmable,
// InprocServer32 (ThreadingModel "Apartment") and TypeLib; then registers
// the embedded type library.
HRESULT RegisterServer();
// Removes exactly what RegisterServer wrote. Keys already gone are no error.
HRESULT UnregisterServer();

}  // namespace fw
