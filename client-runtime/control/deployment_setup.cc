/*
 * Implements the page's control mostly as a thin layer: property methods read and write one
 * settings object, script utilities pass a context made from it to free functions, and
 * installation calls go to the engine. The engine shares those settings and turns back to the
 * control for its sink, message owner and environment setup. Progress arrives through the sink
 * methods and ends in the banner, while status goes back to the engine. Methods that may wait for
 * an installation first take a reference to the control. Code that replaces the product name must
 * also update the banner.
 */
#include "client-runtime/control/deployment_setup.h"

#include <utility>

#include "client-runtime/control/browser_frame.h"
#include "client-runtime/control/deployment_file_type.h"
#include "client-runtime/control/ensure.h"
#include "client-runtime/control/hosting_browser.h"
#include "client-runtime/control/object_safety.h"
#include "client-runtime/control/property_rules.h"
#include "client-runtime/install/product_environment.h"
#include "client-runtime/resources/module_resource_ids.h"
#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/session_store.h"
#include "client-runtime/trace/install_log.h"
#include "client-runtime/transfer/wininet_fetcher.h"
#include "common/key_names.h"
#include "common/registry_paths.h"
#include "framework/bstr.h"
#include "framework/hresult.h"
#include "framework/message_box.h"
#include "framework/private_messages.h"
#include "framework/strings.h"
#include "framework/variant.h"

namespace wexlor {

// Uses the same status constant that ControlMiscStatus returns, so the registration and the
// running control agree.
const fw::ControlRegistration kDeploymentSetupRegistration = {
    "Corvane Deployment Setup", "Wexlor.DeploymentSetup.2", kDeploymentSetupMiscStatus,
    IDB_TOOLBOX, "1.0"};

namespace {

constexpr UINT_PTR kDemoTimerId = 1;
constexpr UINT kDemoTimerPeriodMs = 1000;
// At one step a second, a banner that starts at 0 needs 1000 seconds, nearly 17 minutes, to reach
// this total.
constexpr long kDemoTotal = 1000;

// Doubles as the full answer for a deployment site and as the mask of bits that
// SetInterfaceSafetyOptions accepts.
constexpr DWORD kSafeOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

HRESULT StoreFlag(VARIANT_BOOL value, bool* field) {
  *field = fw::IsVariantTrue(value);
  return S_OK;
}

}  // namespace

// The engine is given the address of settings_ and the raw log handle, so both must stay declared
// before engine_ in the class: members are built in declaration order and destroyed in reverse.
CDeploymentSetup::CDeploymentSetup()
    : trace_log_(OpenInstallLog()), engine_(&settings_, this, trace_log_.get()) {
  banner_.SetMessage(fw::LoadResourceString(IDS_MAIN_MESSAGE));
  banner_.SetProductName(settings_.ProductName);
}

// The process-wide WinInet fetcher goes with the control that used it.
CDeploymentSetup::~CDeploymentSetup() {
  // The window goes first, while the members are still alive: destroying it sends WM_DESTROY,
  // which OnWindowMessage answers by writing browser_frame_. Left to a base destructor, that
  // message would come after this class's part of the object is gone.
  DestroyControlWindow();
  ReleaseSharedFetcher();
}

void* CDeploymentSetup::FindInterface(REFIID iid) {
  // Several bases derive from IDispatch, so IUnknown and IDispatch are both answered through
  // IDeploymentSetup. COM identity needs the same IUnknown pointer on every query.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IDeploymentSetup) {
    return static_cast<IDeploymentSetup*>(this);
  }
  // The cast has to name the interface before the pointer turns into void*, because each base sits
  // at its own offset in the object. No reference is added here.
  if (iid == IID_IKELDEvents) return static_cast<IKELDEvents*>(this);
  if (iid == IID_IObjectSafety) return static_cast<IObjectSafety*>(this);
  return FindControlInterface(iid);
}

// == Window ==

bool CDeploymentSetup::OnWindowMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
  // True means that the message is handled and `*result` is its answer; false leaves it to the
  // caller.
  switch (message) {
    case WM_CREATE:
      banner_.Create(window());
      // The frame is looked up once, when the control's window is created. CloseBrowser relies on
      // this handle and does not search again.
      browser_frame_ = FindBrowserFrame(SiteWindow());
      *result = 0;
      return true;
    case WM_SIZE:
      // Until the banner has a window there is nothing to fit to the client area.
      if (banner_.window()) {
        RECT client = {};
        ::GetClientRect(window(), &client);
        ::MoveWindow(banner_.window(), 0, 0, client.right, client.bottom, TRUE);
      }
      *result = 0;
      return true;
    case WM_DESTROY:
      // The frame may be going with the window: its handle is not kept.
      browser_frame_ = nullptr;
      // False although the message was acted on, so that the caller's own handling of WM_DESTROY
      // still runs.
      return false;
    // The banner fills the client area, so the background is reported as erased without painting
    // it, which avoids flicker.
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    // The timer id is not looked at, so each WM_TIMER is a demonstration step. A second timer on
    // this window would need a check of the id here.
    case WM_TIMER:
      DemoStep();
      *result = 0;
      return true;
    case fw::kCancelledMessage:
      fw::ShowMessageBox(nullptr, "Cancelled", "Cancelled", MB_OK);
      *result = 0;
      return true;
    default:
      return false;
  }
}

HRESULT CDeploymentSetup::DoDemoBanner() {
  // Setting a timer with the same window and id replaces the running one, so a repeated call
  // restarts the one-second wait.
  if (window()) ::SetTimer(window(), kDemoTimerId, kDemoTimerPeriodMs, nullptr);
  return S_OK;
}

void CDeploymentSetup::DemoStep() {
  // The banner's own progress serves as the counter: at 41 the text is "Demo Message: 41" and the
  // progress passed on is 42. A demonstration therefore carries on from whatever the banner last
  // showed.
  const long step = banner_.progress();
  banner_.Progress(KELD_PROGRESS_INSTALL, fw::FormatText("Demo Message: %ld", step), step + 1,
                   kDemoTotal);
}

HRESULT CDeploymentSetup::CloseBrowser() {
  // The member is cleared before the call because destroying the frame can take this control's
  // window with it and bring WM_DESTROY back here meanwhile. A second CloseBrowser finds null and
  // does nothing.
  if (browser_frame_) ::DestroyWindow(std::exchange(browser_frame_, nullptr));
  return S_OK;
}

// == Properties ==

HRESULT CDeploymentSetup::get_ApplicationPath(BSTR* value) {
  return fw::ReturnBstr(settings_.ApplicationPath, value);
}
HRESULT CDeploymentSetup::put_ApplicationPath(BSTR value) {
  return fw::StoreBstr(value, &settings_.ApplicationPath);
}
HRESULT CDeploymentSetup::get_DeploymentAssemblyURL(BSTR* value) {
  return fw::ReturnBstr(settings_.DeploymentAssemblyURL, value);
}
HRESULT CDeploymentSetup::put_DeploymentAssemblyURL(BSTR value) {
  return fw::StoreBstr(value, &settings_.DeploymentAssemblyURL);
}
HRESULT CDeploymentSetup::get_PackageBaseURL(BSTR* value) {
  return fw::ReturnBstr(settings_.PackageBaseURL, value);
}
HRESULT CDeploymentSetup::put_PackageBaseURL(BSTR value) {
  return fw::StoreBstr(value, &settings_.PackageBaseURL);
}
HRESULT CDeploymentSetup::put_Organization(BSTR value) {
  return fw::StoreBstr(value, &settings_.Organization);
}
HRESULT CDeploymentSetup::put_UserDirectory(BSTR value) {
  return fw::StoreBstr(value, &settings_.UserDirectory);
}

HRESULT CDeploymentSetup::put_InstallationType(DEPLOY_INSTALL_TYPE value) {
  // The installation type shares InstallFlags with the two prompt properties, so a setter must
  // change its own bits and keep the others; assigning the whole field would lose them.
  settings_.InstallFlags = WithInstallationType(settings_.InstallFlags, value);
  return S_OK;
}

HRESULT CDeploymentSetup::put_FullScreenGUI(VARIANT_BOOL value) {
  return StoreFlag(value, &settings_.FullScreenGUI);
}

HRESULT CDeploymentSetup::get_WereComponentsInstalled(VARIANT_BOOL*) { return S_OK; }

HRESULT CDeploymentSetup::put_PromptForUserPath(VARIANT_BOOL value) {
  settings_.InstallFlags =
      WithFlag(settings_.InstallFlags, kPromptForUserPath, fw::IsVariantTrue(value));
  return S_OK;
}

HRESULT CDeploymentSetup::put_PromptForApplicationPath(VARIANT_BOOL value) {
  settings_.InstallFlags =
      WithFlag(settings_.InstallFlags, kPromptForApplicationPath, fw::IsVariantTrue(value));
  return S_OK;
}

HRESULT CDeploymentSetup::get_DeleteTempFiles(VARIANT_BOOL* value) {
  return fw::ReturnBool(settings_.DeleteTempFiles, value);
}
HRESULT CDeploymentSetup::put_DeleteTempFiles(VARIANT_BOOL value) {
  return StoreFlag(value, &settings_.DeleteTempFiles);
}

HRESULT CDeploymentSetup::get_ProductName(BSTR* value) {
  return fw::ReturnBstr(settings_.ProductName, value);
}
HRESULT CDeploymentSetup::put_ProductName(BSTR value) {
  // A failed store returns at once, so the banner keeps its former title and stays in step with
  // the settings.
  PROPAGATE_HR(fw::StoreBstr(value, &settings_.ProductName));
  // A C++ exception must not leave a COM method, so work that may allocate belongs between the
  // guard macros.
  COM_METHOD_GUARD_BEGIN
  banner_.SetProductName(settings_.ProductName);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::get_ProductKey(BSTR* value) {
  return fw::ReturnBstr(settings_.ProductKey, value);
}
HRESULT CDeploymentSetup::put_ProductKey(BSTR value) {
  // The key later names the product's place in the registry, so it has to pass as a key name; an
  // empty text is accepted too.
  return fw::StoreAcceptedBstr(value, &settings_.ProductKey, common::IsKeyNameOrEmpty);
}

HRESULT CDeploymentSetup::get_SetupIsComplete(VARIANT_BOOL* value) {
  return fw::ReturnBool(settings_.SetupIsComplete, value);
}
HRESULT CDeploymentSetup::put_SetupIsComplete(VARIANT_BOOL value) {
  // The flag is stored before the text is loaded, so it stays set even if the completion message
  // cannot be allocated.
  settings_.SetupIsComplete = fw::IsVariantTrue(value);
  if (!settings_.SetupIsComplete) return S_OK;
  COM_METHOD_GUARD_BEGIN
  const fw::UniqueBstr text = fw::ToBstr(fw::LoadResourceString(IDS_SETUP_COMPLETE));
  if (!text) return E_OUTOFMEMORY;
  // Goes through the control's own sink method, the same way into the banner that an installation
  // uses.
  return Progress(KELD_PROGRESS_SETUPCOMPLETE, text.get(), -1, -1);
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::get_MainMessage(BSTR* value) {
  // The message lives in the banner and not in settings_, so loading or saving the settings does
  // not carry it.
  return fw::ReturnBstr(banner_.message(), value);
}
HRESULT CDeploymentSetup::put_MainMessage(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  banner_.SetMessage(fw::FromBstr(value));
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::get_DeploymentSessionID(BSTR* value) {
  return fw::ReturnBstr(settings_.DeploymentSessionID, value);
}
HRESULT CDeploymentSetup::put_DeploymentSessionID(BSTR value) {
  // Held to the same rule as the product key: a key name or an empty text.
  return fw::StoreAcceptedBstr(value, &settings_.DeploymentSessionID, common::IsKeyNameOrEmpty);
}
HRESULT CDeploymentSetup::get_LaunchURL(BSTR* value) {
  return fw::ReturnBstr(settings_.LaunchURL, value);
}
HRESULT CDeploymentSetup::put_LaunchURL(BSTR value) {
  return fw::StoreBstr(value, &settings_.LaunchURL);
}
HRESULT CDeploymentSetup::get_Name(BSTR* value) { return fw::ReturnBstr(settings_.Name, value); }
HRESULT CDeploymentSetup::put_Name(BSTR value) { return fw::StoreBstr(value, &settings_.Name); }

HRESULT CDeploymentSetup::get_ComponentUpdateMode(VOXL_COMPONENT_UPDATE_MODE* value) {
  return fw::ReturnValue(static_cast<VOXL_COMPONENT_UPDATE_MODE>(settings_.ComponentUpdateMode),
                         value);
}
HRESULT CDeploymentSetup::put_ComponentUpdateMode(VOXL_COMPONENT_UPDATE_MODE value) {
  settings_.ComponentUpdateMode = value;
  return S_OK;
}

HRESULT CDeploymentSetup::UninstallProduct(BSTR) { return S_OK; }

HRESULT CDeploymentSetup::get_SupportUninstall(VARIANT_BOOL* value) {
  return fw::ReturnBool(settings_.SupportUninstall, value);
}
HRESULT CDeploymentSetup::put_SupportUninstall(VARIANT_BOOL value) {
  return StoreFlag(value, &settings_.SupportUninstall);
}

HRESULT CDeploymentSetup::SetCorporateColor(LONG red, LONG green, LONG blue) {
  // Masking keeps each component in 0 to 255: 256 becomes 0, 300 becomes 44 and -1 becomes 255.
  banner_.SetColor(RGB(red & 0xFF, green & 0xFF, blue & 0xFF));
  return S_OK;
}

HRESULT CDeploymentSetup::get_TransferPerformanceAsBytesPerSecond(LONG* value) {
  return fw::ReturnValue(banner_.bytes_per_second(), value);
}
HRESULT CDeploymentSetup::put_TransferPerformanceAsBytesPerSecond(LONG) { return S_OK; }

HRESULT CDeploymentSetup::get_TraceFile(BSTR* value) {
  return fw::ReturnBstr(settings_.TraceFile, value);
}
HRESULT CDeploymentSetup::put_TraceFile(BSTR value) {
  return fw::StoreBstr(value, &settings_.TraceFile);
}

HRESULT CDeploymentSetup::get_LanguageCode(BSTR* value) {
  return fw::ReturnBstr(settings_.LanguageCode, value);
}
HRESULT CDeploymentSetup::put_LanguageCode(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  settings_.LanguageCode = ChosenLanguageCode(fw::FromBstr(value));
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::get_ConnectionTimeout(LONG* value) {
  return fw::ReturnValue(settings_.ConnectionTimeout, value);
}
HRESULT CDeploymentSetup::put_ConnectionTimeout(LONG value) {
  settings_.ConnectionTimeout = value;
  return S_OK;
}

HRESULT CDeploymentSetup::get_CanInstallCode(VARIANT_BOOL* value) {
  return fw::ReturnBool(settings_.CanInstallCode, value);
}
HRESULT CDeploymentSetup::put_CanInstallCode(VARIANT_BOOL value) {
  return StoreFlag(value, &settings_.CanInstallCode);
}

// == Script utilities ==

ControlContext CDeploymentSetup::UtilityContext() const {
  // Built anew for each call, so a property that the page changes between two utility calls takes
  // effect in the second.
  return MakeControlContext(settings_, engine_.profile_directory());
}

HRESULT CDeploymentSetup::Run(BSTR path, BSTR command_line) {
  COM_METHOD_GUARD_BEGIN
  RunProgram(UtilityContext(), fw::FromBstr(path), fw::FromBstr(command_line));
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::DoesRegistryKeyExist(BSTR key, VARIANT_BOOL* exists) {
  if (!exists) return E_POINTER;
  COM_METHOD_GUARD_BEGIN
  bool found = false;
  // `found` starts false and is copied out before the HRESULT is returned, so the page gets a
  // defined answer beside an error too.
  const HRESULT hr = RegistryKeyExists(fw::FromBstr(key), &found);
  *exists = fw::ToVariantBool(found);
  return hr;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::GetRegistryValueAsString(BSTR path, BSTR* value) {
  if (!value) return E_INVALIDARG;
  COM_METHOD_GUARD_BEGIN
  std::string text;
  const HRESULT hr = common::GetRegistryStringByPath(fw::FromBstr(path), &text);
  // Compared with S_OK and not tested with SUCCEEDED: S_FALSE, the answer for an unreadable value,
  // is a success code as well and would hand the page an empty string as if it had been read.
  return hr == S_OK ? fw::ReturnBstr(text, value) : hr;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::GetRegistryValueAsLong(BSTR path, LONG* value) {
  if (!value) return E_INVALIDARG;
  COM_METHOD_GUARD_BEGIN
  long number = 0;
  const HRESULT hr = ReadRegistryNumber(fw::FromBstr(path), &number);
  // The same test as for strings: on S_FALSE the caller's number stays untouched.
  if (hr == S_OK) *value = number;
  return hr;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::CreateShortcut(BSTR location, BSTR target, BSTR parameters,
                                         BSTR description, BSTR icon_path, LONG icon_index) {
  return CreateShortcutEx(VOXL_SHORTCUT_TYPE_VOXL, location, target, parameters, description,
                          icon_path, icon_index);
}

HRESULT CDeploymentSetup::CreateShortcutEx(VOXL_SHORTCUT_TYPE type, BSTR location, BSTR target,
                                           BSTR parameters, BSTR description, BSTR icon_path,
                                           LONG icon_index) {
  COM_METHOD_GUARD_BEGIN
  ShortcutRequest request;
  request.type = type;
  request.location = fw::FromBstr(location);
  request.target = fw::FromBstr(target);
  request.parameters = fw::FromBstr(parameters);
  request.description = fw::FromBstr(description);
  request.icon_path = fw::FromBstr(icon_path);
  request.icon_index = icon_index;
  // The context supplies the product that the shortcut is recorded for, so the page should set the
  // product's properties before it creates shortcuts.
  CreateRecordedShortcut(UtilityContext(), request);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::CreateDirectory(BSTR path, DEPLOY_INSTALL_TYPE for_who,
                                          DEPLOY_UNINSTALL_TYPE uninstall) {
  COM_METHOD_GUARD_BEGIN
  CreateRecordedDirectory(UtilityContext(), fw::FromBstr(path), for_who, uninstall);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::RegisterDeploymentFileType(BSTR extension, BSTR description, BSTR icon,
                                                     LONG icon_index, BSTR target, BSTR type) {
  COM_METHOD_GUARD_BEGIN
  const ControlContext context = UtilityContext();
  // The prefix reaches the free function, since the bare name would find this method. Icon and
  // target are expanded here because that function receives no context to do it with. Its bool is
  // dropped, so a refused extension also gives S_OK.
  wexlor::RegisterDeploymentFileType(context.product_root, fw::FromBstr(extension),
                                     fw::FromBstr(description),
                                     Expanded(context, fw::FromBstr(icon)), icon_index,
                                     Expanded(context, fw::FromBstr(target)),
                                     context.product_key, fw::FromBstr(type));
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::GetBrowserProperty(BSTR name, BSTR* value) {
  COM_METHOD_GUARD_BEGIN
  return fw::ReturnBstr(ReadBrowserProperty(client_site(), fw::FromBstr(name)), value);
  COM_METHOD_GUARD_END
}

// == Making sure that objects exist ==

fw::ComPtr<IDeploymentSetup> CDeploymentSetup::KeepAlive() {
  return fw::ComPtr<IDeploymentSetup>(static_cast<IDeploymentSetup*>(this));
}

void CDeploymentSetup::SetUpEnvironment() {
  // The method rejects a null pointer, so a local takes the answer. Going through the COM method
  // gives the engine's request the same guard and reference as the page's.
  VARIANT_BOOL ready = VARIANT_FALSE;
  MakeSureEnvironmentIsSetup(&ready);
}

HRESULT CDeploymentSetup::AddObjectToDownloadList(BSTR package) {
  COM_METHOD_GUARD_BEGIN
  engine_.AddToDownloadList(fw::FromBstr(package));
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::EmptyDownloadList() {
  engine_.EmptyDownloadList();
  return S_OK;
}

HRESULT CDeploymentSetup::DoDownload(VARIANT_BOOL* success) {
  if (!success) return E_POINTER;
  COM_METHOD_GUARD_BEGIN
  const fw::ComPtr<IDeploymentSetup> alive = KeepAlive();
  // The result is worked out before `alive` is destroyed. If the page has let go meanwhile, that
  // release may delete the control, so no member may be used after it.
  return fw::ReturnBool(engine_.DoDownload(), success);
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::Uninstall(VARIANT_BOOL* success) { return fw::ReturnBool(true, success); }

HRESULT CDeploymentSetup::EnsureThisObjectExists(BSTR object, BSTR version,
                                                 VARIANT_BOOL* exists) {
  if (!exists) return E_POINTER;
  *exists = VARIANT_FALSE;
  COM_METHOD_GUARD_BEGIN
  const fw::ComPtr<IDeploymentSetup> alive = KeepAlive();
  // S_FALSE is a success code and raises no script error, so a page has to read `*exists` to learn
  // that the object is not there.
  if (!engine_.Ensure(fw::FromBstr(object), fw::FromBstr(version))) return S_FALSE;
  *exists = VARIANT_TRUE;
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::GetAssembly(BSTR version) {
  COM_METHOD_GUARD_BEGIN
  const fw::ComPtr<IDeploymentSetup> alive = KeepAlive();
  // There is no output argument here, so S_FALSE is the only sign that the assembly was not
  // obtained.
  return engine_.GetAssembly(fw::FromBstr(version)) ? S_OK : S_FALSE;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::DoesObjectExistLocally(BSTR object_name, BSTR version,
                                                 VARIANT_BOOL* exists) {
  if (!exists) return E_POINTER;
  *exists = VARIANT_FALSE;
  COM_METHOD_GUARD_BEGIN
  HANDLE log = trace_log_.get();
  WriteTraceLine(log,
                 "CDeploymentSetup::DoesObjectExistLocally called for object [%s], version "
                 "[%s]\r\n",
                 fw::FromBstr(object_name).c_str(), fw::FromBstr(version).c_str());
  fw::ComPtr<IRemoteObject> remote;
  // Failing to create the remote object is not reported as an error: the page gets S_OK with the
  // false set above.
  if (FAILED(engine_.CreateRemoteObject(&remote))) return S_OK;
  VARIANT_BOOL answer = VARIANT_FALSE;
  // A failed call may have left something in `answer`, so it is reset. The next step turns a
  // nonzero answer such as 1 into VARIANT_TRUE, which is -1.
  if (FAILED(remote->DoesObjectExistLocally(object_name, version, &answer))) answer = VARIANT_FALSE;
  *exists = answer == VARIANT_FALSE ? VARIANT_FALSE : VARIANT_TRUE;
  WriteTraceLine(log, "\tCDeploymentSetup::DoesObjectExistLocally returning %s\r\n",
                 *exists ? "TRUE" : "FALSE");
  return S_OK;
  COM_METHOD_GUARD_END
}

// Serves both the page and, through SetUpEnvironment, the engine. The free function gets the
// addresses of settings_ and environment_ready_, so what it changes there holds for later calls
// from either side.
HRESULT CDeploymentSetup::MakeSureEnvironmentIsSetup(VARIANT_BOOL* ready) {
  COM_METHOD_GUARD_BEGIN
  if (!ready) return E_POINTER;
  // The folder browser and error boxes dispatch the page's messages.
  const fw::ComPtr<IDeploymentSetup> alive = KeepAlive();
  *ready = fw::ToVariantBool(wexlor::MakeSureEnvironmentIsSetup(&settings_, &environment_ready_));
  return S_OK;
  COM_METHOD_GUARD_END
}
HRESULT CDeploymentSetup::SaveDeploymentSettings() {
  COM_METHOD_GUARD_BEGIN
  wexlor::SaveDeploymentSettings(settings_);
  // Without the prefix, name lookup would stop at this method, which takes no arguments. The
  // settings methods below use it for the same reason.
  return S_OK;
  COM_METHOD_GUARD_END
}
HRESULT CDeploymentSetup::ReadSettingsFromFile(BSTR path) {
  COM_METHOD_GUARD_BEGIN
  wexlor::ReadSettingsFromFile(fw::FromBstr(path), &settings_);
  // The file may have brought another product name, and it did not pass through put_ProductName,
  // so the banner's title is set here.
  banner_.SetProductName(settings_.ProductName);
  return S_OK;
  COM_METHOD_GUARD_END
}
HRESULT CDeploymentSetup::WriteSettingsToFile(BSTR path) {
  COM_METHOD_GUARD_BEGIN
  wexlor::WriteSettingsToFile(fw::FromBstr(path), settings_);
  return S_OK;
  COM_METHOD_GUARD_END
}
HRESULT CDeploymentSetup::LoadSettings(BSTR product_key, BSTR session_id) {
  COM_METHOD_GUARD_BEGIN
  wexlor::LoadSettings(fw::FromBstr(product_key), fw::FromBstr(session_id), &settings_);
  // As after reading a file, the title must follow the name just loaded.
  banner_.SetProductName(settings_.ProductName);
  return S_OK;
  COM_METHOD_GUARD_END
}
HRESULT CDeploymentSetup::SetProperty(BSTR name, BSTR value) {
  COM_METHOD_GUARD_BEGIN
  wexlor::SetProperty(settings_, fw::FromBstr(name), fw::FromBstr(value));
  return S_OK;
  COM_METHOD_GUARD_END
}
HRESULT CDeploymentSetup::GetProperty(BSTR name, BSTR* value) {
  COM_METHOD_GUARD_BEGIN
  return fw::ReturnBstr(wexlor::GetProperty(settings_, fw::FromBstr(name)), value);
  COM_METHOD_GUARD_END
}
HRESULT CDeploymentSetup::RunDoesObjectExistList() {
  COM_METHOD_GUARD_BEGIN
  const fw::ComPtr<IDeploymentSetup> alive = KeepAlive();
  // Each entry may wait for an installation, so the reference taken above has to cover the whole
  // run.
  engine_.RunEnsureList();
  return S_OK;
  COM_METHOD_GUARD_END
}
HRESULT CDeploymentSetup::ReGetInstalledComponents() {
  COM_METHOD_GUARD_BEGIN
  const fw::ComPtr<IDeploymentSetup> alive = KeepAlive();
  engine_.ReGetInstalledComponents();
  return S_OK;
  COM_METHOD_GUARD_END
}

// == IKELDEvents ==

HRESULT CDeploymentSetup::Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR message, LONG progress,
                                   LONG total) {
  COM_METHOD_GUARD_BEGIN
  banner_.Progress(type, fw::FromBstr(message), progress, total);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::get_CanContinue(VARIANT_BOOL* value) {
  return fw::ReturnBool(engine_.can_continue(), value);
}

HRESULT CDeploymentSetup::Finished() {
  // The end of an installation, its status and the permission to continue are kept in the engine,
  // which waits on them; these sink methods hold no copy.
  engine_.OnFinished();
  return S_OK;
}

HRESULT CDeploymentSetup::get_StatusCode(LONG* value) {
  return fw::ReturnValue(engine_.status_code(), value);
}
HRESULT CDeploymentSetup::put_StatusCode(LONG value) {
  engine_.set_status_code(value);
  return S_OK;
}
HRESULT CDeploymentSetup::put_StatusText(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  engine_.set_status_text(fw::FromBstr(value));
  return S_OK;
  COM_METHOD_GUARD_END
}

// == IObjectSafety ==

DWORD CDeploymentSetup::SafeOptions() const {
  // Asked of the current site on each call and not remembered, so the answer follows the control
  // if its site changes.
  return HostedByDeploymentSite(client_site()) ? kSafeOptions : 0;
}

HRESULT CDeploymentSetup::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported,
                                                    DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = *enabled = 0;
  // The lookup serves only as a test for the interface. Both outputs are already zero, so a caller
  // that ignores E_NOINTERFACE sees no options.
  if (!FindInterface(iid)) return E_NOINTERFACE;
  COM_METHOD_GUARD_BEGIN
  *supported = *enabled = SafeOptions();
  return S_OK;
  COM_METHOD_GUARD_END
}

// Accepts or refuses a request but stores nothing, because GetInterfaceSafetyOptions derives its
// answer from the site.
HRESULT CDeploymentSetup::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD) {
  if (!FindInterface(iid)) return E_NOINTERFACE;
  // A bit outside the two known options fails on every page, before the site is looked at.
  if (mask & ~kSafeOptions) return E_FAIL;
  COM_METHOD_GUARD_BEGIN
  if (mask && SafeOptions() != kSafeOptions) return E_FAIL;
  return S_OK;
  COM_METHOD_GUARD_END
}

}  // namespace wexlor
