// Tarvik's entry points: start-up and shut-down, and the COM server exports.
#include <windows.h>

#include <new>

#include "common/language_module.h"
#include "framework/com_server.h"
#include "framework/hresult.h"
#include "framework/module.h"
#include "keld_events.h"
#include "package_util.h"
#include "packager.h"
#include "tarvik.h"
#include "unpackager.h"

namespace {

const fw::ClassEntry kClasses[] = {
    {&CLSID_KELDEvents, "Tarvik.KELDEvents", "KELDEvents Class", &CKELDEvents::Create},
    // == Packager and PackageUtil ==
    {&CLSID_Packager, "Tarvik.Packager", "Packager Class", &tarvik::CPackager::Create},
    {&CLSID_PackageUtil, "Tarvik.PackageUtil", "PackageUtil Class", &tarvik::CPackageUtil::Create},
    // == UnPackager ==
    {&CLSID_UnPackager, "Tarvik.UnPackager", "UnPackager Class", &tarvik::CUnPackager::Create},
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) try {
  if (reason == DLL_PROCESS_ATTACH) {
    ::DisableThreadLibraryCalls(instance);
    fw::Module::Initialize(instance,
                           {kClasses, sizeof(kClasses) / sizeof(kClasses[0]), &LIBID_TarvikLib});
    // Mapped as data only, which is safe under the loader lock.
    fw::Module::AdoptLanguageModule(common::LoadLanguageModule(instance, "Tarvik"));
  } else if (reason == DLL_PROCESS_DETACH && !reserved) {
    // At process exit (reserved set) other DLLs may be gone already.
    fw::Module::Shutdown();
  }
  return TRUE;
} catch (...) {
  return FALSE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  COM_METHOD_GUARD_BEGIN
  return fw::GetClassObject(clsid, iid, out);
  COM_METHOD_GUARD_END
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
  COM_METHOD_GUARD_BEGIN
  return fw::CanUnloadNow();
  COM_METHOD_GUARD_END
}

extern "C" HRESULT WINAPI DllRegisterServer() {
  COM_METHOD_GUARD_BEGIN
  return fw::RegisterServer();
  COM_METHOD_GUARD_END
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  COM_METHOD_GUARD_BEGIN
  return fw::UnregisterServer();
  COM_METHOD_GUARD_END
}
