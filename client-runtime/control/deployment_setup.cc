#include "control/deployment_setup.h"

#include <utility>

#include "assembly/assembly_database.h"
#include "common/install_records.h"
#include "common/key_names.h"
#include "common/profile_values.h"
#include "common/registry_paths.h"
#include "common/version.h"
#include "control/browser_frame.h"
#include "control/deployment_file_type.h"
#include "control/ensure.h"
#include "control/hosting_browser.h"
#include "control/object_safety.h"
#include "control/property_rules.h"
#include "framework/bstr.h"
#include "framework/hresult.h"
#include "framework/message_box.h"
#include "framework/strings.h"
#include "framework/variant.h"
#include "install/product_environment.h"
#include "resources/module_resource_ids.h"
#include "resources/resource_ids.h"
#include "settings/session_store.h"
#include "trace/install_log.h"
#include "transfer/wininet_fetcher.h"

namespace wexlor {

const fw::ControlRegistration kDeploymentSetupRegistration = {
    "Corvane Deployment Setup", "Wexlor.DeploymentSetup.2", kDeploymentSetupMiscStatus,
    IDB_TOOLBOX, "1.0"};

namespace {

constexpr UINT_PTR kDemoTimerId = 1;
constexpr UINT kDemoTimerPeriodMs = 1000;
constexpr long kDemoTotal = 1000;

constexpr DWORD kSafeOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

HRESULT StoreFlag(VARIANT_BOOL value, bool* field) {
  *field = fw::IsVariantTrue(value);
  return S_OK;
}

}  // namespace

CDeploymentSetup::CDeploymentSetup() : trace_log_(OpenInstallLog()) {
  banner_.SetMessage(fw::LoadResourceString(IDS_MAIN_MESSAGE));
  banner_.SetProductName(settings_.ProductName);
}

// The process-wide WinInet fetcher goes with the control that used it.
CDeploymentSetup::~CDeploymentSetup() {
  DestroyControlWindow();
  ReleaseSharedFetcher();
}

void* CDeploymentSetup::FindInterface(REFIID iid) {
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IDeploymentSetup) {
    return static_cast<IDeploymentSetup*>(this);
  }
  if (iid == IID_IKELDEvents) return static_cast<IKELDEvents*>(this);
  if (iid == IID_IObjectSafety) return static_cast<IObjectSafety*>(this);
  return FindControlInterface(iid);
}

// == Window ==

bool CDeploymentSetup::OnWindowMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
  switch (message) {
    case WM_CREATE:
      banner_.Create(window());
      browser_frame_ = FindBrowserFrame(SiteWindow());
      *result = 0;
      return true;
    case WM_SIZE:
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
      return false;
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_TIMER:
      DemoStep();
      *result = 0;
      return true;
    case kCancelledMessage:
      fw::ShowMessageBox(nullptr, "Cancelled", "Cancelled", MB_OK);
      *result = 0;
      return true;
    default:
      return false;
  }
}

HRESULT CDeploymentSetup::DoDemoBanner() {
  if (window()) ::SetTimer(window(), kDemoTimerId, kDemoTimerPeriodMs, nullptr);
  return S_OK;
}

void CDeploymentSetup::DemoStep() {
  const long step = banner_.progress();
  banner_.Progress(KELD_PROGRESS_INSTALL, fw::FormatText("Demo Message: %ld", step), step + 1,
                   kDemoTotal);
}

HRESULT CDeploymentSetup::CloseBrowser() {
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
  PROPAGATE_HR(fw::StoreBstr(value, &settings_.ProductName));
  COM_METHOD_GUARD_BEGIN
  banner_.SetProductName(settings_.ProductName);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::get_ProductKey(BSTR* value) {
  return fw::ReturnBstr(settings_.ProductKey, value);
}
HRESULT CDeploymentSetup::put_ProductKey(BSTR value) {
  return fw::StoreAcceptedBstr(value, &settings_.ProductKey, common::IsKeyNameOrEmpty);
}

HRESULT CDeploymentSetup::get_SetupIsComplete(VARIANT_BOOL* value) {
  return fw::ReturnBool(settings_.SetupIsComplete, value);
}
HRESULT CDeploymentSetup::put_SetupIsComplete(VARIANT_BOOL value) {
  settings_.SetupIsComplete = fw::IsVariantTrue(value);
  if (!settings_.SetupIsComplete) return S_OK;
  COM_METHOD_GUARD_BEGIN
  const fw::UniqueBstr text = fw::ToBstr(fw::LoadResourceString(IDS_SETUP_COMPLETE));
  if (!text) return E_OUTOFMEMORY;
  return Progress(KELD_PROGRESS_SETUPCOMPLETE, text.get(), -1, -1);
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::get_MainMessage(BSTR* value) {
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
  return MakeControlContext(settings_, profile_directory_);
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
  return hr == S_OK ? fw::ReturnBstr(text, value) : hr;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::GetRegistryValueAsLong(BSTR path, LONG* value) {
  if (!value) return E_INVALIDARG;
  COM_METHOD_GUARD_BEGIN
  long number = 0;
  const HRESULT hr = ReadRegistryNumber(fw::FromBstr(path), &number);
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

HRESULT CDeploymentSetup::CreateRemoteObject(fw::ComPtr<IRemoteObject>* remote) {
  const HRESULT hr = ::CoCreateInstance(CLSID_RemoteObject, nullptr, kRemoteObjectContext,
                                        IID_IRemoteObject, remote->put_void());
  if (FAILED(hr)) return hr;
  profile_directory_ = ComputeProfileDir(settings_.UserDirectory);
  IRemoteObject* object = remote->get();
  object->put_InstallDir(fw::ToBstr(settings_.ApplicationPath).get());
  object->put_UserDir(fw::ToBstr(settings_.UserDirectory).get());
  object->put_ProfileDir(fw::ToBstr(profile_directory_).get());
  object->put_LanguageCode(fw::ToBstr(settings_.LanguageCode).get());
  object->put_ProductName(fw::ToBstr(settings_.ProductName).get());
  object->put_ProductKey(fw::ToBstr(settings_.ProductKey).get());
  object->put_DeploymentSessionID(fw::ToBstr(settings_.DeploymentSessionID).get());
  // The product's root: where GetAssembly recorded the assembly path.
  object->put_InstallFlags(static_cast<long>(settings_.InstallFlags));
  return S_OK;
}

bool CDeploymentSetup::InstallObject(const std::string& object) {
  fw::ComPtr<IRemoteObject> remote;
  if (FAILED(CreateRemoteObject(&remote))) return false;
  IUnknown* sink = settings_.FullScreenGUI ? static_cast<IKELDEvents*>(this) : nullptr;
  installation_finished_ = false;
  remote->put_DeleteTempFiles(settings_.DeleteTempFiles ? VARIANT_TRUE : VARIANT_FALSE);
  remote->put_ComponentUpdateMode(settings_.ComponentUpdateMode);
  remote->put_CanInstallCode(settings_.CanInstallCode ? VARIANT_TRUE : VARIANT_FALSE);
  if (!settings_.TraceFile.empty()) remote->put_TraceFile(fw::ToBstr(settings_.TraceFile).get());
  const HRESULT started = remote->GetObjectAndInstallAsync(
      fw::ToBstr(object).get(), fw::ToBstr(settings_.PackageBaseURL).get(), sink);
  // An installation that did not start never calls Finished.
  if (sink && SUCCEEDED(started)) WaitForInstallation([this] { return installation_finished_; });
  return true;
}

fw::ComPtr<IDeploymentSetup> CDeploymentSetup::KeepAlive() {
  return fw::ComPtr<IDeploymentSetup>(static_cast<IDeploymentSetup*>(this));
}

bool CDeploymentSetup::ShowStatusError(HWND owner) {
  if (status_code_ == 0 || !show_message_boxes_) return false;
  fw::ShowMessageBox(owner, status_text_, settings_.ProductName, MB_OK);
  return true;
}

HRESULT CDeploymentSetup::AddObjectToDownloadList(BSTR package) {
  COM_METHOD_GUARD_BEGIN
  const std::string object = fw::FromBstr(package);
  WriteTraceLine(trace_log_.get(),
                 "CDeploymentSetup::AddObjectToDownloadList called for object [%s]\r\n",
                 object.c_str());
  download_list_.push_back(object);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::EmptyDownloadList() {
  download_list_.clear();
  return S_OK;
}

HRESULT CDeploymentSetup::DoDownload(VARIANT_BOOL* success) {
  if (!success) return E_POINTER;
  COM_METHOD_GUARD_BEGIN
  const fw::ComPtr<IDeploymentSetup> alive = KeepAlive();
  VARIANT_BOOL ready = VARIANT_FALSE;
  MakeSureEnvironmentIsSetup(&ready);
  // A copy: a script may change the list while an installation waits.
  const std::vector<std::string> objects = download_list_;
  for (const std::string& object : objects) {
    InstallObject(object);
    if (ShowStatusError(window())) break;
  }
  return fw::ReturnBool(status_code_ == 0, success);
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::Uninstall(VARIANT_BOOL* success) { return fw::ReturnBool(true, success); }

HRESULT CDeploymentSetup::EnsureThisObjectExists(BSTR object_name, BSTR version_text,
                                                 VARIANT_BOOL* exists) {
  if (!exists) return E_POINTER;
  *exists = VARIANT_FALSE;
  COM_METHOD_GUARD_BEGIN
  const fw::ComPtr<IDeploymentSetup> alive = KeepAlive();
  const std::string object = fw::FromBstr(object_name);
  const std::string version = fw::FromBstr(version_text);
  HANDLE log = trace_log_.get();
  WriteTraceLine(log, "EnsureThisObjectExists called for object [%s], version [%s]\r\n",
                 object.c_str(), version.c_str());
  if (!replaying_) settings_.EnsureList.push_back(object + "*" + version);

  std::string assembly_path;
  if (!LocalAssemblyPath(settings_, &assembly_path)) assembly_path = settings_.ApplicationPath;
  CAssemblyDatabase database;
  database.SetAssemblyFile(assembly_path);
  database.SetProductKey(settings_.ProductKey);
  database.SetLanguageCode(settings_.LanguageCode);
  database.SetTraceFile(log);
  if (database.DoesObjectExistLocally(object, version.c_str(),
                                      settings_.ComponentUpdateMode == kUpdateWhenDifferent,
                                      true)) {
    WriteTraceLine(log, "  Object [%s], exists locally -- no action taken\r\n", object.c_str());
    *exists = VARIANT_TRUE;
    return S_OK;
  }

  std::string package;
  if (!database.FindPackage(object, &package) && object.find('/') == std::string::npos) {
    WriteTraceLine(log,
                   "  Requested object [%s], but no package found for it (missing from "
                   "Assembly?)\r\n",
                   object.c_str());
    status_text_ = BuildErrorText(IDS_OBJECT_NOT_IN_PACKAGE, &object, kNoUnderlyingError);
    status_code_ = kStatusObjectNotInPackage;
  } else {
    WriteTraceLine(log, " Object [%s], found in package [%s] -- will add to download list\r\n",
                   object.c_str(), package.c_str());
    EmptyDownloadList();
    AddObjectToDownloadList(object_name);
    VARIANT_BOOL downloaded = VARIANT_FALSE;
    DoDownload(&downloaded);
    if (downloaded == VARIANT_TRUE) {
      *exists = VARIANT_TRUE;
      return S_OK;
    }
  }
  ShowStatusError(nullptr);
  return S_FALSE;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::GetAssembly(BSTR version_text) {
  COM_METHOD_GUARD_BEGIN
  const fw::ComPtr<IDeploymentSetup> alive = KeepAlive();
  const std::string version = fw::FromBstr(version_text);
  HANDLE log = trace_log_.get();
  WriteTraceLine(log, "GetAssembly called with version [%s]\r\n", version.c_str());
  VARIANT_BOOL ready = VARIANT_FALSE;
  MakeSureEnvironmentIsSetup(&ready);
  std::string assembly_path;
  if (LocalAssemblyPath(settings_, &assembly_path)) {
    common::SetLegacyProductString(UtilityContext().product_root, settings_.ProductKey, "",
                                   kAssemblyPathValue, assembly_path);
    const std::string local_version = common::ReadProfileString(
        assembly_path, kAssemblyVersionSection, kKeyAssemblyVersion, "");
    if (!version.empty() && !local_version.empty() &&
        common::CompareVersions(version, local_version, common::EmptyVersionRule::kAsZero) <= 0) {
      WriteTraceLine(log, "  GetAssembly was not required, exists locally\r\n");
    } else {
      WriteTraceLine(log, "  GetAssembly was required, retrieving assembly...\r\n");
      InstallObject(settings_.DeploymentAssemblyURL);
      // Later reads see the new file, not a cached copy.
      ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, assembly_path.c_str());
    }
  }
  ShowStatusError(nullptr);
  return status_code_ == 0 ? S_OK : S_FALSE;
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
  if (FAILED(CreateRemoteObject(&remote))) return S_OK;
  VARIANT_BOOL answer = VARIANT_FALSE;
  if (FAILED(remote->DoesObjectExistLocally(object_name, version, &answer))) answer = VARIANT_FALSE;
  *exists = answer == VARIANT_FALSE ? VARIANT_FALSE : VARIANT_TRUE;
  WriteTraceLine(log, "\tCDeploymentSetup::DoesObjectExistLocally returning %s\r\n",
                 *exists ? "TRUE" : "FALSE");
  return S_OK;
  COM_METHOD_GUARD_END
}

void CDeploymentSetup::ReplayEnsure(const std::vector<std::string>& entries,
                                    bool with_message_boxes) {
  const fw::ComPtr<IDeploymentSetup> alive = KeepAlive();
  const bool full_screen = settings_.FullScreenGUI;
  const bool message_boxes = show_message_boxes_;
  settings_.FullScreenGUI = false;
  show_message_boxes_ = message_boxes && with_message_boxes;
  replaying_ = true;
  for (const std::string& entry : entries) {
    std::string object, version;
    SplitEnsureEntry(entry, &object, &version);
    VARIANT_BOOL exists = VARIANT_FALSE;
    EnsureThisObjectExists(fw::ToBstr(object).get(), fw::ToBstr(version).get(), &exists);
  }
  replaying_ = false;
  settings_.FullScreenGUI = full_screen;
  show_message_boxes_ = message_boxes;
}


HRESULT CDeploymentSetup::MakeSureEnvironmentIsSetup(VARIANT_BOOL* ready) {
  COM_METHOD_GUARD_BEGIN
  if (!ready) return E_POINTER;
  *ready = fw::ToVariantBool(wexlor::MakeSureEnvironmentIsSetup(&settings_, &environment_ready_));
  return S_OK;
  COM_METHOD_GUARD_END
}
HRESULT CDeploymentSetup::SaveDeploymentSettings() {
  COM_METHOD_GUARD_BEGIN
  wexlor::SaveDeploymentSettings(settings_);
  return S_OK;
  COM_METHOD_GUARD_END
}
HRESULT CDeploymentSetup::ReadSettingsFromFile(BSTR path) {
  COM_METHOD_GUARD_BEGIN
  wexlor::ReadSettingsFromFile(fw::FromBstr(path), &settings_);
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
  // A copy: the replayed calls must not see the list they walk change.
  const std::vector<std::string> entries = settings_.EnsureList;
  ReplayEnsure(entries, true);
  return S_OK;
  COM_METHOD_GUARD_END
}
HRESULT CDeploymentSetup::ReGetInstalledComponents() {
  COM_METHOD_GUARD_BEGIN
  std::vector<std::string> recorded;
  common::ListInstalledComponents(settings_.ProductKey, &recorded);
  std::vector<std::string> entries;
  for (const std::string& entry : recorded) {
    if (!entry.empty() && entry[0] != '*') entries.push_back(entry);
  }
  ReplayEnsure(entries, false);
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
  return fw::ReturnBool(true, value);
}

HRESULT CDeploymentSetup::Finished() {
  installation_finished_ = true;
  return S_OK;
}

HRESULT CDeploymentSetup::get_StatusCode(LONG* value) {
  return fw::ReturnValue(status_code_, value);
}
HRESULT CDeploymentSetup::put_StatusCode(LONG value) {
  status_code_ = value;
  return S_OK;
}
HRESULT CDeploymentSetup::put_StatusText(BSTR value) {
  return fw::StoreBstr(value, &status_text_);
}

// == IObjectSafety ==

DWORD CDeploymentSetup::SafeOptions() const {
  return HostedByDeploymentSite(client_site()) ? kSafeOptions : 0;
}

HRESULT CDeploymentSetup::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported,
                                                    DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = *enabled = 0;
  if (!FindInterface(iid)) return E_NOINTERFACE;
  COM_METHOD_GUARD_BEGIN
  *supported = *enabled = SafeOptions();
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CDeploymentSetup::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD) {
  if (!FindInterface(iid)) return E_NOINTERFACE;
  if (mask & ~kSafeOptions) return E_FAIL;
  COM_METHOD_GUARD_BEGIN
  if (mask && SafeOptions() != kSafeOptions) return E_FAIL;
  return S_OK;
  COM_METHOD_GUARD_END
}

}  // namespace wexlor
