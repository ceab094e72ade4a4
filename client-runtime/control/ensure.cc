/*
 * Decides whether an object is already recorded on this machine, installs it through a separate
 * COM installer object when it is not, and then looks at the records again. Single requests and
 * list replays both go through EnsureOne, which fills the download list for RunDownloads;
 * DoDownload uses the list as the page queued it. The outcome travels in one shared status (code,
 * text, shown flag), so an operation clears it first and later steps test it for 0. In full-screen
 * mode the installation reports back through the sink while this thread pumps messages, which
 * means the object's state can change during a wait.
 */
#include "client-runtime/control/ensure.h"

#include "client-runtime/assembly/assembly_database.h"
#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/assembly_location.h"
#include "client-runtime/settings/install_flags.h"
#include "client-runtime/settings/install_request.h"
#include "client-runtime/trace/install_log.h"
#include "common/install_records.h"
#include "common/profile_values.h"
#include "common/registry_paths.h"
#include "common/version.h"
#include "framework/bstr.h"
#include "framework/message_box.h"
#include "framework/message_wait.h"
#include "framework/status_text.h"
#include "framework/strings.h"

namespace wexlor {

// For example, "C:\App\Users\" loses its trailing backslash, is cut at the last remaining one and
// becomes "C:\App\Profile". "C:\" shrinks to "C:" and is returned like that, and an empty input
// stays empty.
std::string ComputeProfileDir(const std::string& user_directory) {
  std::string rest = user_directory;
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  const size_t backslash = rest.rfind('\\');
  if (backslash == std::string::npos) return rest;
  return rest.substr(0, backslash) + "\\Profile";
}

void SplitEnsureEntry(const std::string& entry, std::string* object, std::string* version) {
  // Only the first star separates, so "a*1*2" gives object "a" and version "1*2". Without a star,
  // find returns npos and substr takes the whole entry as the object.
  const size_t star = entry.find('*');
  *object = entry.substr(0, star);
  *version = star == std::string::npos ? std::string() : entry.substr(star + 1);
}

// There is no timeout, and the reason for returning is not passed on. A caller has to test its own
// condition again to tell a finished installation from a closing message.
void WaitForInstallation(const std::function<bool()>& finished) {
  fw::PumpMessagesUntil(finished, INFINITE, fw::IsClosingMessage);
}

EnsureEngine::EnsureEngine(DeploymentSettings* settings, EnsureHost* host, HANDLE trace_log)
    : settings_(settings), host_(host), trace_log_(trace_log) {}

void EnsureEngine::ClearStatus() {
  status_code_ = 0;
  status_text_.clear();
  status_shown_ = false;
}

// Leaves status_shown_ alone. A caller whose outcome the user has already seen sets that flag
// itself, after this call.
void EnsureEngine::SetStatus(long code, const std::string& text) {
  status_code_ = code;
  status_text_ = text;
}

void EnsureEngine::AddToDownloadList(const std::string& object) {
  WriteTraceLine(trace_log_, "CDeploymentSetup::AddObjectToDownloadList called for object [%s]\r\n",
                 object.c_str());
  download_list_.push_back(object);
}

// Fails only when the COM object cannot be created; in that case profile_directory_ keeps its
// earlier value.
HRESULT EnsureEngine::CreateRemoteObject(fw::ComPtr<IRemoteObject>* remote) {
  const HRESULT hr = ::CoCreateInstance(CLSID_RemoteObject, nullptr, kObjectContext,
                                        IID_IRemoteObject, remote->put_void());
  if (FAILED(hr)) return hr;
  // Must come before the request is built, and InstallObject relies on it too: it builds its own
  // request from this member after the call returns.
  profile_directory_ = ComputeProfileDir(settings_->UserDirectory);
  // The object name is empty because only fields that do not depend on the object are used here.
  // InstallObject sets the rest.
  const InstallRequest request = MakeInstallRequest(*settings_, "", profile_directory_);
  IRemoteObject* object = remote->get();
  object->put_InstallDir(fw::ToBstr(request.install_dir).get());
  object->put_UserDir(fw::ToBstr(request.user_dir).get());
  object->put_ProfileDir(fw::ToBstr(request.profile_dir).get());
  object->put_LanguageCode(fw::ToBstr(request.language_code).get());
  object->put_ProductName(fw::ToBstr(request.product_name).get());
  object->put_ProductKey(fw::ToBstr(request.product_key).get());
  object->put_DeploymentSessionID(fw::ToBstr(request.session_id).get());
  // The product's root: where GetAssembly recorded the assembly path.
  object->put_InstallFlags(static_cast<long>(request.install_flags));
  return S_OK;
}

// Reports through the status alone, so callers test status_code_ afterwards. Whether a sink is
// passed decides between waiting here and returning as soon as the start call does.
void EnsureEngine::InstallObject(const std::string& object, const Mode& mode) {
  fw::ComPtr<IRemoteObject> remote;
  const HRESULT created = CreateRemoteObject(&remote);
  if (FAILED(created)) {
    SetStatus(IDS_INSTALLER_NOT_STARTED, fw::StatusText(IDS_INSTALLER_NOT_STARTED, {object}, created));
    return;
  }
  const InstallRequest request = MakeInstallRequest(*settings_, object, profile_directory_);
  IKELDEvents* sink = mode.full_screen ? host_->InstallSink() : nullptr;
  // Both flags are reset before the start. A finish reported while the start call is still running
  // would be lost if this came after it.
  installation_finished_ = false;
  wait_abandoned_ = false;
  remote->put_DeleteTempFiles(request.delete_temp_files ? VARIANT_TRUE : VARIANT_FALSE);
  remote->put_ComponentUpdateMode(request.component_update_mode);
  remote->put_CanInstallCode(request.can_install_code ? VARIANT_TRUE : VARIANT_FALSE);
  if (!request.trace_file.empty()) remote->put_TraceFile(fw::ToBstr(request.trace_file).get());
  const HRESULT started = remote->GetObjectAndInstallAsync(
      fw::ToBstr(request.object).get(), fw::ToBstr(request.package_base_url).get(), sink);
  if (FAILED(started)) {
    // The sink may already have stored a more exact error during the call, and that one is kept.
    if (status_code_ == 0) {
      SetStatus(IDS_INSTALLER_NOT_STARTED, fw::StatusText(IDS_INSTALLER_NOT_STARTED, {object}, started));
    }
    return;
  }
  // Without a sink nothing reports back to this engine, so the start call's result is the only
  // outcome available.
  if (!sink) {
    // The waiting form has shown its own outcome.
    if (started != S_OK && status_code_ == 0) {
      // A success code other than S_OK, such as S_FALSE, means the installation did not complete.
      // It is stored so that callers see a failure, and marked as shown so that no second message
      // appears.
      SetStatus(IDS_INSTALL_NOT_COMPLETED,
                fw::StatusText(IDS_INSTALL_NOT_COMPLETED, {object}, fw::kNoSystemError));
      status_shown_ = true;
    }
    return;
  }
  // The sink's OnFinished sets the flag from a call on this thread, so messages have to keep
  // flowing while it waits.
  WaitForInstallation([this] { return installation_finished_; });
  if (!installation_finished_) {
    // A closing message ended the wait: the thread is asked to stop.
    wait_abandoned_ = true;
    // An error that the sink reported before the wait was cut short takes precedence over the
    // general "not completed" status.
    if (status_code_ == 0) {
      SetStatus(IDS_INSTALL_NOT_COMPLETED,
                fw::StatusText(IDS_INSTALL_NOT_COMPLETED, {object}, fw::kNoSystemError));
      status_shown_ = true;
    }
  }
}

void EnsureEngine::CheckRecords(const std::string& object, const std::string& version) {
  // A name with a slash is installed without needing a package in the assembly, as in EnsureOne,
  // so there may be nothing to compare it with.
  if (object.find('/') != std::string::npos) return;
  std::string assembly_path;
  if (!LocalAssemblyPath(*settings_, &assembly_path)) return;
  // A new database object is used, not the one from EnsureOne, so the check works on the state
  // after the installation.
  CAssemblyDatabase database;
  database.SetAssemblyFile(assembly_path);
  database.SetProductKey(settings_->ProductKey);
  database.SetLanguageCode(settings_->LanguageCode);
  database.SetTraceFile(trace_log_);
  std::string package;
  // An object that the assembly does not describe has no expected record, so the status stays 0.
  if (!database.FindPackage(object, &package)) return;
  if (database.DoesObjectExistLocally(object, version.c_str(),
                                      settings_->ComponentUpdateMode == kUpdateWhenDifferent, true)) {
    return;
  }
  WriteTraceLine(trace_log_, "  Object [%s] is not recorded after its installation\r\n", object.c_str());
  SetStatus(IDS_OBJECT_NOT_RECORDED, fw::FormatResourceString(IDS_OBJECT_NOT_RECORDED, {object, package}));
}

// The return value says whether a box appeared, not whether there is an error: a status that was
// already shown, or a silent mode, gives false.
bool EnsureEngine::ShowStatusError(HWND owner, const Mode& mode) {
  if (status_code_ == 0 || !mode.message_boxes || status_shown_) return false;
  fw::ShowMessageBox(owner, status_text_, settings_->ProductName, MB_OK);
  return true;
}

// Does not clear the status; the public operation that leads here has done so.
bool EnsureEngine::RunDownloads(const std::string& version, const Mode& mode) {
  host_->SetUpEnvironment();
  // A copy: a script may change the list while an installation waits.
  const std::vector<std::string> objects = download_list_;
  for (const std::string& object : objects) {
    InstallObject(object, mode);
    if (status_code_ == 0) CheckRecords(object, version);
    // The loop stops once the user has seen a box. In a silent replay, or when the status was
    // already shown, it goes on to the next object.
    if (ShowStatusError(host_->MessageOwner(), mode)) break;
  }
  return status_code_ == 0;
}

bool EnsureEngine::DoDownload() {
  ClearStatus();
  // The empty version leaves the required version to the assembly. The list is not emptied, so
  // another call installs the same objects again.
  return RunDownloads("", PageMode());
}

bool EnsureEngine::Ensure(const std::string& object, const std::string& version) {
  return EnsureOne(object, version, PageMode());
}

bool EnsureEngine::EnsureOne(const std::string& object, const std::string& version, const Mode& mode) {
  ClearStatus();
  WriteTraceLine(trace_log_, "EnsureThisObjectExists called for object [%s], version [%s]\r\n",
                 object.c_str(), version.c_str());
  // Recorded before the local check, so an object that is already present also enters the list.
  // Object "abc" with version "1.0" is stored as "abc*1.0", the form that SplitEnsureEntry takes
  // apart.
  if (mode.record) settings_->EnsureList.push_back(object + "*" + version);

  std::string assembly_path;
  if (!LocalAssemblyPath(*settings_, &assembly_path)) assembly_path = settings_->ApplicationPath;
  CAssemblyDatabase database;
  database.SetAssemblyFile(assembly_path);
  database.SetProductKey(settings_->ProductKey);
  database.SetLanguageCode(settings_->LanguageCode);
  database.SetTraceFile(trace_log_);
  if (database.DoesObjectExistLocally(object, version.c_str(),
                                      settings_->ComponentUpdateMode == kUpdateWhenDifferent, true)) {
    WriteTraceLine(trace_log_, "  Object [%s], exists locally -- no action taken\r\n", object.c_str());
    return true;
  }

  std::string package;
  // A missing package is an error only for a plain name. A name with a slash goes on to the
  // download without one.
  if (!database.FindPackage(object, &package) && object.find('/') == std::string::npos) {
    WriteTraceLine(trace_log_,
                   "  Requested object [%s], but no package found for it (missing from "
                   "Assembly?)\r\n",
                   object.c_str());
    SetStatus(IDS_OBJECT_NOT_IN_PACKAGE,
              fw::StatusText(IDS_OBJECT_NOT_IN_PACKAGE, {object}, fw::kNoSystemError));
  } else {
    WriteTraceLine(trace_log_, " Object [%s], found in package [%s] -- will add to download list\r\n",
                   object.c_str(), package.c_str());
    // Whatever the page had queued is dropped here, so that RunDownloads handles this object
    // alone.
    EmptyDownloadList();
    AddToDownloadList(object);
    if (RunDownloads(version, mode)) return true;
  }
  ShowStatusError(nullptr, mode);
  return false;
}

bool EnsureEngine::GetAssembly(const std::string& version) {
  ClearStatus();
  WriteTraceLine(trace_log_, "GetAssembly called with version [%s]\r\n", version.c_str());
  host_->SetUpEnvironment();
  std::string assembly_path;
  if (LocalAssemblyPath(*settings_, &assembly_path)) {
    // The path is recorded even when the local copy turns out to be new enough and nothing is
    // fetched.
    common::SetLegacyProductString(ProductRoot(settings_->InstallFlags), settings_->ProductKey, "",
                                   kAssemblyPathValue, assembly_path);
    const std::string local_version = common::ReadProfileString(
        assembly_path, kAssemblyVersionSection, kKeyAssemblyVersion, "");
    // A request for 2.0 with 3.0 on disk compares as not greater, so nothing is fetched; 3.0
    // against 2.0 is fetched. An empty version on either side also leads to a download.
    if (!version.empty() && !local_version.empty() &&
        common::CompareVersions(version, local_version, common::EmptyVersionRule::kAsZero) <= 0) {
      WriteTraceLine(trace_log_, "  GetAssembly was not required, exists locally\r\n");
    } else {
      WriteTraceLine(trace_log_, "  GetAssembly was required, retrieving assembly...\r\n");
      // The assembly's URL takes the place of an object name, and CheckRecords is not called for
      // it.
      InstallObject(settings_->DeploymentAssemblyURL, PageMode());
      // Later reads through the platform see the new file, not a cached copy.
      ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, assembly_path.c_str());
    }
  }
  ShowStatusError(nullptr, PageMode());
  return status_code_ == 0;
}

void EnsureEngine::Replay(const std::vector<std::string>& entries, bool message_boxes) {
  // No sink, so InstallObject does not pump messages here, and no recording, so a replay does not
  // lengthen the ensure list.
  const Mode mode{false, message_boxes, false};
  // The run keeps its first error.
  long first_code = 0;
  std::string first_text;
  for (const std::string& entry : entries) {
    std::string object, version;
    SplitEnsureEntry(entry, &object, &version);
    // The result is ignored so that one failure does not stop the later entries. This call also
    // clears the status, which is why the first error is saved outside it.
    EnsureOne(object, version, mode);
    if (status_code_ != 0 && first_code == 0) {
      first_code = status_code_;
      first_text = status_text_;
    }
  }
  // Puts back an error that a later, successful entry has cleared. With no entries at all, the
  // status from before the call remains.
  if (first_code != 0) SetStatus(first_code, first_text);
}

void EnsureEngine::RunEnsureList() {
  // A copy: the replayed calls must not see the list they walk change.
  const std::vector<std::string> entries = settings_->EnsureList;
  Replay(entries, true);
}

void EnsureEngine::ReGetInstalledComponents() {
  std::vector<std::string> recorded;
  common::ListInstalledComponents(settings_->ProductKey, &recorded);
  std::vector<std::string> entries;
  for (const std::string& entry : recorded) {
    // An entry such as "*1.0" would split into an empty object name, so it is left out.
    if (!entry.empty() && entry[0] != '*') entries.push_back(entry);
  }
  Replay(entries, false);
}

}  // namespace wexlor
