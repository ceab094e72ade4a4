// Tarvik's entry points: start-up and shut-down, and the COM server exports.
#include <windows.h>

#include "common/language_module.h"
#include "framework/com_server.h"
#include "framework/hresult.h"
#include "framework/module.h"
#include "package-handler/keld_events.h"
#include "package-handler/package_util.h"
#include "package-handler/packager.h"
#include "package-handler/unpackager.h"
#include "tarvik.h"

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

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return fw::HandleDllMain(instance, reason, reserved, [](HINSTANCE module) {
    fw::Module::Initialize(module,
                           {kClasses, sizeof(kClasses) / sizeof(kClasses[0]), &LIBID_TarvikLib});
    // Mapped as data only, which is safe under the loader lock.
    fw::Module::AdoptLanguageModule(common::LoadLanguageModule(module, "Tarvik"));
  });
}

FW_DEFINE_CLASS_OBJECT_EXPORTS()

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
