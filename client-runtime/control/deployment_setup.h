// DeploymentSetup: the control that a deployment page embeds and scripts.
// It holds one product's deployment settings, shows progress in a banner
// that fills its window, and is its own progress sink.
#pragma once

#include <windows.h>
#include <objsafe.h>

#include <string>
#include <vector>

#include "client-runtime/control/ensure.h"
#include "client-runtime/control/script_utilities.h"
#include "client-runtime/settings/deployment_settings.h"
#include "client-runtime/ui/banner_window.h"
#include "framework/activex/activex_control.h"
#include "framework/com_object.h"
#include "framework/com_ptr.h"
#include "framework/module.h"
#include "framework/unique_resource.h"
#include "wexlor.h"

namespace wexlor {

// set-client-site-first, activate-when-visible, inside-out,
// can't-link-inside, recompose-on-resize.
inline constexpr DWORD kDeploymentSetupMiscStatus =
    OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
    OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;

extern const fw::ControlRegistration kDeploymentSetupRegistration;

class CDeploymentSetup
    : public fw::UnknownImpl<fw::DispatchImpl<IDeploymentSetup>, fw::DispatchImpl<IKELDEvents>,
                             fw::ActiveXControl, IObjectSafety>,
      private EnsureHost {
 public:
  CDeploymentSetup();
  ~CDeploymentSetup() override;

  static HRESULT Create(REFIID iid, void** out) {
    return fw::CreateComObject<CDeploymentSetup>(iid, out);
  }

  // The stored properties, for the settings and the tests.
  const DeploymentSettings& settings() const { return settings_; }
  const CBannerWnd& banner() const { return banner_; }
  // Top window of the hosting browser; null when not hosted in its document view.
  HWND browser_frame() const { return browser_frame_; }
  HANDLE trace_log() const { return trace_log_.get(); }
  // Set by the sink's Finished.
  bool installation_finished() const { return engine_.installation_finished(); }

  // == IDeploymentSetup: this object's properties ==
  HRESULT STDMETHODCALLTYPE get_ApplicationPath(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ApplicationPath(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_DeploymentAssemblyURL(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_DeploymentAssemblyURL(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_PackageBaseURL(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_PackageBaseURL(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_Organization(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_UserDirectory(BSTR value) override;
  // Ignored on the Windows 9x family.
  HRESULT STDMETHODCALLTYPE put_InstallationType(DEPLOY_INSTALL_TYPE value) override;
  HRESULT STDMETHODCALLTYPE put_FullScreenGUI(VARIANT_BOOL value) override;
  // Succeeds without writing `*value`.
  HRESULT STDMETHODCALLTYPE get_WereComponentsInstalled(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_PromptForUserPath(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_PromptForApplicationPath(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_DeleteTempFiles(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_DeleteTempFiles(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_ProductName(BSTR* value) override;
  // Also the banner's title.
  HRESULT STDMETHODCALLTYPE put_ProductName(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_ProductKey(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ProductKey(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_SetupIsComplete(VARIANT_BOOL* value) override;
  // True also shows the completion text in the banner.
  HRESULT STDMETHODCALLTYPE put_SetupIsComplete(VARIANT_BOOL value) override;
  // The banner's main message.
  HRESULT STDMETHODCALLTYPE get_MainMessage(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_MainMessage(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_DeploymentSessionID(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_DeploymentSessionID(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_LaunchURL(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_LaunchURL(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Name(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_ComponentUpdateMode(VOXL_COMPONENT_UPDATE_MODE* value) override;
  HRESULT STDMETHODCALLTYPE put_ComponentUpdateMode(VOXL_COMPONENT_UPDATE_MODE value) override;
  // Starts the demonstration timer (one timer however often it is called);
  // nothing without a window.
  HRESULT STDMETHODCALLTYPE DoDemoBanner() override;
  // Destroys the browser frame, if the control knows one.
  HRESULT STDMETHODCALLTYPE CloseBrowser() override;
  // Succeeds and does nothing: the launcher's command removes products.
  HRESULT STDMETHODCALLTYPE UninstallProduct(BSTR product_key) override;
  HRESULT STDMETHODCALLTYPE get_SupportUninstall(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_SupportUninstall(VARIANT_BOOL value) override;
  // The banner's colour, from the low byte of each argument.
  HRESULT STDMETHODCALLTYPE SetCorporateColor(LONG red, LONG green, LONG blue) override;
  // The last rate the banner was told; setting it does nothing.
  HRESULT STDMETHODCALLTYPE get_TransferPerformanceAsBytesPerSecond(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_TransferPerformanceAsBytesPerSecond(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_TraceFile(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TraceFile(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_LanguageCode(BSTR* value) override;
  // Stores the user's language code when the language selection yields one.
  HRESULT STDMETHODCALLTYPE put_LanguageCode(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_ConnectionTimeout(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_CanInstallCode(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_CanInstallCode(VARIANT_BOOL value) override;

  // == IDeploymentSetup: script utilities (paths expanded with the path variables) ==
  // Has the shell start `path` with `command_line` as its parameters.
  HRESULT STDMETHODCALLTYPE Run(BSTR path, BSTR command_line) override;
  // E_INVALIDARG, with `*exists` false, when `key` holds no backslash.
  HRESULT STDMETHODCALLTYPE DoesRegistryKeyExist(BSTR key, VARIANT_BOOL* exists) override;
  // S_FALSE when the value cannot be read, E_INVALIDARG for a path with
  // fewer than two backslashes or no `value`; `*value` is written only on
  // success.
  HRESULT STDMETHODCALLTYPE GetRegistryValueAsString(BSTR path, BSTR* value) override;
  // As above; the number is the leading decimal number of the value's text.
  HRESULT STDMETHODCALLTYPE GetRegistryValueAsLong(BSTR path, LONG* value) override;
  // CreateShortcutEx with VOXL_SHORTCUT_TYPE_VOXL.
  HRESULT STDMETHODCALLTYPE CreateShortcut(BSTR location, BSTR target, BSTR parameters,
                                           BSTR description, BSTR icon_path,
                                           LONG icon_index) override;
  // Writes and records the shortcut; failures are not reported.
  HRESULT STDMETHODCALLTYPE CreateShortcutEx(VOXL_SHORTCUT_TYPE type, BSTR location, BSTR target,
                                             BSTR parameters, BSTR description, BSTR icon_path,
                                             LONG icon_index) override;
  // Creates the directory with its parents and records it for the uninstaller.
  HRESULT STDMETHODCALLTYPE CreateDirectory(BSTR path, DEPLOY_INSTALL_TYPE for_who,
                                            DEPLOY_UNINSTALL_TYPE uninstall) override;
  // Associates the extension with the product under the product root.
  HRESULT STDMETHODCALLTYPE RegisterDeploymentFileType(BSTR extension, BSTR description,
                                                       BSTR icon, LONG icon_index, BSTR target,
                                                       BSTR type) override;
  // The hosting browser's property `name` when it is a string, else "".
  HRESULT STDMETHODCALLTYPE GetBrowserProperty(BSTR name, BSTR* value) override;

  // == IDeploymentSetup: making sure that objects exist ==
  // Queues an object (name, class identifier or URL) for DoDownload.
  HRESULT STDMETHODCALLTYPE AddObjectToDownloadList(BSTR package) override;
  HRESULT STDMETHODCALLTYPE EmptyDownloadList() override;
  // Installs the queued objects in order (the queue stays); `*success` is
  // whether the status code is 0 afterwards. With message boxes on, the
  // first error is shown and ends the run.
  HRESULT STDMETHODCALLTYPE DoDownload(VARIANT_BOOL* success) override;
  // `*success` true; nothing else happens.
  HRESULT STDMETHODCALLTYPE Uninstall(VARIANT_BOOL* success) override;
  // Installs `object` unless it and its dependencies exist locally in
  // `version` (or the assembly's); records it in the ensure list. S_FALSE,
  // `*exists` false, when it could not be made to exist.
  HRESULT STDMETHODCALLTYPE EnsureThisObjectExists(BSTR object, BSTR version,
                                                   VARIANT_BOOL* exists) override;
  // Records the local assembly path under "KVB" and fetches the assembly
  // unless the local copy is at least `version`. S_FALSE when the status
  // code is not 0 afterwards.
  HRESULT STDMETHODCALLTYPE GetAssembly(BSTR version) override;
  // The RemoteObject's answer; false when none can be created.
  HRESULT STDMETHODCALLTYPE DoesObjectExistLocally(BSTR object, BSTR version,
                                                   VARIANT_BOOL* exists) override;
  HRESULT STDMETHODCALLTYPE MakeSureEnvironmentIsSetup(VARIANT_BOOL*) override;
  HRESULT STDMETHODCALLTYPE SaveDeploymentSettings() override;
  HRESULT STDMETHODCALLTYPE ReadSettingsFromFile(BSTR) override;
  HRESULT STDMETHODCALLTYPE WriteSettingsToFile(BSTR) override;
  HRESULT STDMETHODCALLTYPE LoadSettings(BSTR, BSTR) override;
  HRESULT STDMETHODCALLTYPE SetProperty(BSTR, BSTR) override;
  HRESULT STDMETHODCALLTYPE GetProperty(BSTR, BSTR*) override;
  // Ensures each entry of the ensure list again, in order, with the
  // RemoteObject's own progress window; adds nothing to the list.
  HRESULT STDMETHODCALLTYPE RunDoesObjectExistList() override;
  // Ensures every component recorded for the product again, silently: no
  // message box, the RemoteObject's own progress window.
  HRESULT STDMETHODCALLTYPE ReGetInstalledComponents() override;

  // == IKELDEvents: progress of an installation ==
  // Forwarded to the banner.
  HRESULT STDMETHODCALLTYPE Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR message, LONG progress,
                                     LONG total) override;
  // False once a closing message ended the wait for the installation;
  // E_POINTER without `value`.
  HRESULT STDMETHODCALLTYPE get_CanContinue(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE Finished() override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(LONG value) override;
  HRESULT STDMETHODCALLTYPE put_StatusText(BSTR value) override;

  // == IObjectSafety ==
  // Both options are supported and enabled when the hosting page belongs to
  // a deployment site; otherwise neither, and setting either fails (E_FAIL).
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID iid, DWORD* supported,
                                                      DWORD* enabled) override;
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID iid, DWORD mask,
                                                      DWORD enabled) override;

 protected:
  void* FindInterface(REFIID iid) override;
  const CLSID& ControlClassId() const override { return CLSID_DeploymentSetup; }
  DWORD ControlMiscStatus() const override { return kDeploymentSetupMiscStatus; }
  bool OnWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

 private:
  // One demonstration step: the banner's progress goes up by one.
  void DemoStep();
  // The options that the hosting page may use (both or none).
  DWORD SafeOptions() const;
  // What the script utilities take from the control.
  ControlContext UtilityContext() const;
  // A reference for the duration of a call that may wait for an
  // installation: the page may release the control while messages are
  // dispatched.
  fw::ComPtr<IDeploymentSetup> KeepAlive();
  // == EnsureHost ==
  IKELDEvents* InstallSink() override { return static_cast<IKELDEvents*>(this); }
  HWND MessageOwner() override { return window(); }
  void SetUpEnvironment() override;

  DeploymentSettings settings_;
  // Set once MakeSureEnvironmentIsSetup has succeeded.
  bool environment_ready_ = false;
  CBannerWnd banner_;
  HWND browser_frame_ = nullptr;
  fw::UniqueHandle trace_log_;
  EnsureEngine engine_;
};

}  // namespace wexlor
