// Tarvik's entry points: start-up and shut-down, and the COM server exports.
#include <windows.h>

#include "common/language_module.h"
#include "framework/com_server.h"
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

HMODULE g_language_module = nullptr;

void StartUp(HINSTANCE instance) {
  fw::Module::Initialize(instance, {kClasses, sizeof(kClasses) / sizeof(kClasses[0]), &LIBID_TarvikLib});
  g_language_module = common::LoadLanguageModule(instance, "Tarvik");
  if (g_language_module) fw::Module::SetResourceHandle(g_language_module);
}

void ShutDown(HINSTANCE instance) {
  if (g_language_module) {
    fw::Module::SetResourceHandle(instance);
    ::FreeLibrary(g_language_module);
    g_language_module = nullptr;
  }
  fw::Module::Shutdown();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    ::DisableThreadLibraryCalls(instance);
    StartUp(instance);
  } else if (reason == DLL_PROCESS_DETACH && !reserved) {
    // At process exit (reserved set) other DLLs may be gone already.
    ShutDown(instance);
  }
  return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return fw::GetClassObject(clsid, iid, out);
}
extern "C" HRESULT WINAPI DllCanUnloadNow() { return fw::CanUnloadNow(); }
extern "C" HRESULT WINAPI DllRegisterServer() { return fw::RegisterServer(); }
extern "C" HRESULT WINAPI DllUnregisterServer() { return fw::UnregisterServer(); }
