// Wexlor's entry points: start-up and shut-down, and the COM server exports.
#include <windows.h>

#include "common/language_module.h"
#include "control/default_document.h"
#include "control/deployment_setup.h"
#include "framework/activex/activex_control.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/com_server.h"
#include "framework/hresult.h"
#include "framework/module.h"
#include "framework/unique_resource.h"
#include "transfer/deployment_http_fetcher.h"
#include "ui/banner_window.h"
#include "wexlor.h"

namespace {

const fw::ClassEntry kClasses[] = {
    {&CLSID_DeploymentSetup, "Wexlor.DeploymentSetup", "Corvane Component Deployment",
     &wexlor::CDeploymentSetup::Create, &wexlor::kDeploymentSetupRegistration},
    {&CLSID_DeploymentHTTPFetcher, "Wexlor.DeploymentHTTPFetcher", "DeploymentHTTPFetcher Class",
     &wexlor::CDeploymentHTTPFetcher::Create},
};

fw::UniqueLibrary g_language_module;

void StartUp(HINSTANCE instance) {
  fw::Module::Initialize(instance, {kClasses, sizeof(kClasses) / sizeof(kClasses[0]), &LIBID_WexlorLib});
  g_language_module.reset(common::LoadLanguageModule(instance, "Wexlor"));
  if (g_language_module) fw::Module::SetResourceHandle(g_language_module.get());
}

// NOTE: unregistering WexlorLib also removes the interface keys of
// IKELDEvents, which belongs to TarvikLib and which the install thread's
// marshalled sink needs; hand them back to TarvikLib when it is registered.
HRESULT RestoreProgressSinkRegistration() {
  fw::ComPtr<ITypeLib> tarvik;
  if (FAILED(::LoadRegTypeLib(LIBID_TarvikLib, 1, 0, LOCALE_NEUTRAL, tarvik.put()))) return S_FALSE;
  fw::UniqueBstr path;
  PROPAGATE_HR(::QueryPathOfRegTypeLib(LIBID_TarvikLib, 1, 0, LOCALE_NEUTRAL, path.put()));
  return ::RegisterTypeLib(tarvik.get(), path.get(), nullptr);
}

void ShutDown(HINSTANCE instance) {
  fw::ActiveXControl::UnregisterWindowClass();
  wexlor::CBannerWnd::UnregisterWindowClass();
  fw::Module::SetResourceHandle(instance);
  g_language_module.reset();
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

extern "C" HRESULT WINAPI DllRegisterServer() {
  PROPAGATE_HR(fw::RegisterServer());
  return wexlor::RegisterDefaultDocument(fw::Module::FilePath());
}

// The default document's keys stay: documents of installed products use them.
extern "C" HRESULT WINAPI DllUnregisterServer() {
  const HRESULT hr = fw::UnregisterServer();
  const HRESULT sink = RestoreProgressSinkRegistration();
  return FAILED(hr) ? hr : (FAILED(sink) ? sink : S_OK);
}
