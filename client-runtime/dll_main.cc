// Wexlor's entry points: start-up and shut-down, and the COM server exports.
#include <windows.h>

#include "client-runtime/assembly/deployment_assembly_database.h"
#include "client-runtime/commands/launch_file_type.h"
#include "client-runtime/commands/launch_inf_section.h"
#include "client-runtime/commands/launch_shortcut.h"
#include "client-runtime/commands/uninstall_product.h"
#include "client-runtime/control/default_document.h"
#include "client-runtime/control/deployment_setup.h"
#include "client-runtime/install/deployment_setup_sa.h"
#include "client-runtime/install/remote_object.h"
#include "client-runtime/settings/add_remove_entry.h"
#include "client-runtime/settings/deployment_sessions.h"
#include "client-runtime/transfer/deployment_http_fetcher.h"
#include "client-runtime/ui/banner_window.h"
#include "common/language_module.h"
#include "framework/activex/activex_control.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/com_server.h"
#include "framework/hresult.h"
#include "framework/module.h"
#include "framework/reg_key.h"
#include "wexlor.h"

namespace {

const fw::ClassEntry kClasses[] = {
    {&CLSID_DeploymentSetup, "Wexlor.DeploymentSetup", "Corvane Component Deployment",
     &wexlor::CDeploymentSetup::Create, &wexlor::kDeploymentSetupRegistration},
    {&CLSID_DeploymentAssemblyDatabase, "Wexlor.DeploymentAssemblyDatabase",
     "DeploymentAssemblyDatabase Class", &wexlor::CDeploymentAssemblyDatabase::Create},
    {&CLSID_DeploymentAssemblyItem, "Wexlor.DeploymentAssemblyItem",
     "DeploymentAssemblyItem Class", &wexlor::CDeploymentAssemblyItem::Create},
    {&CLSID_DeploymentSessions, "Wexlor.DeploymentSessions", "DeploymentSessions Class",
     &wexlor::CDeploymentSessions::Create},
    {&CLSID_DeploymentHTTPFetcher, "Wexlor.DeploymentHTTPFetcher", "DeploymentHTTPFetcher Class",
     &wexlor::CDeploymentHTTPFetcher::Create},
    {&CLSID_RemoteObject, "Wexlor.RemoteObject", "RemoteObject Class", &wexlor::CRemoteObject::Create},
    {&CLSID_DeploymentSetupSA, "Wexlor.DeploymentSetupSA", "DeploymentSetupSA Class",
     &wexlor::CDeploymentSetupSA::Create, nullptr, &wexlor::kDeploymentSetupSAAppId},
};

void StartUp(HINSTANCE instance) {
  fw::Module::Initialize(instance, {kClasses, sizeof(kClasses) / sizeof(kClasses[0]), &LIBID_WexlorLib});
  // Mapped as data only, which is safe under the loader lock.
  fw::Module::AdoptLanguageModule(common::LoadLanguageModule(instance, "Wexlor"));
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

void ShutDown() {
  fw::ActiveXControl::UnregisterWindowClass();
  wexlor::CBannerWnd::UnregisterWindowClass();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return fw::HandleDllMain(instance, reason, reserved, StartUp, ShutDown);
}

FW_DEFINE_CLASS_OBJECT_EXPORTS()

extern "C" HRESULT WINAPI DllRegisterServer() {
  COM_METHOD_GUARD_BEGIN
  PROPAGATE_HR(fw::RegisterServer());
  const HRESULT hr = wexlor::RegisterDefaultDocument(fw::Module::FilePath());
  // The runtime's own Add/Remove entry: machine-wide when the machine's
  // Software key is writable. Its failure is not the registration's.
  fw::RegKey software;
  const HKEY root = SUCCEEDED(software.Open(HKEY_LOCAL_MACHINE, "Software", KEY_READ | KEY_WRITE))
                        ? HKEY_LOCAL_MACHINE
                        : HKEY_CURRENT_USER;
  wexlor::WriteAddRemoveEntry(root, wexlor::kRuntimeProductKey, wexlor::kRuntimeProductKey,
                              fw::Module::FilePath());
  return hr;
  COM_METHOD_GUARD_END
}

// The default document's keys stay: documents of installed products use them.
extern "C" HRESULT WINAPI DllUnregisterServer() {
  COM_METHOD_GUARD_BEGIN
  const HRESULT hr = fw::UnregisterServer();
  const HRESULT sink = RestoreProgressSinkRegistration();
  return FAILED(hr) ? hr : (FAILED(sink) ? sink : S_OK);
  COM_METHOD_GUARD_END
}

// rundll32 Wexlor.dll,UninstallProduct [-QUIET ]-HKEYROOT <root> -PRODUCT <product>
extern "C" void CALLBACK UninstallProduct(HWND, HINSTANCE, LPSTR command_line, int) try {
  wexlor::RunUninstallProduct(command_line ? command_line : "", &DllUnregisterServer);
} catch (...) {
}

// rundll32 Wexlor.dll,LaunchShortcut -DSID <session> -PK <product> -TARGET <target> -PARAM <parameters>
extern "C" void CALLBACK LaunchShortcut(HWND, HINSTANCE, LPSTR command_line, int) try {
  wexlor::RunLaunchShortcut(command_line ? command_line : "");
} catch (...) {
}

// rundll32 Wexlor.dll,LaunchDeploymentFileType <document>
extern "C" void CALLBACK LaunchDeploymentFileType(HWND, HINSTANCE, LPSTR command_line, int) try {
  wexlor::RunLaunchDeploymentFileType(command_line ? command_line : "");
} catch (...) {
}

// rundll32 Wexlor.dll,LaunchINFSection <command holding #UNINSTALLSECTION#>
extern "C" void CALLBACK LaunchINFSection(HWND, HINSTANCE, LPSTR command_line, int) try {
  wexlor::RunLaunchINFSection(command_line ? command_line : "");
} catch (...) {
}
