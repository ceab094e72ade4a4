/*
 * Starts an install on a thread of its own and acts as that thread's event sink when the caller
 * brings none. The properties gather in request_; each install works on a copy, fills its gaps
 * from the registry, marshals the sink and launches the thread. In the waiting form this thread
 * pumps messages so that the install thread's reports can come in, and they leave the status and
 * the finished mark that decide the return value. A cancel travels the other way, through a flag
 * that the install thread reads by asking whether it can continue.
 */
#include "client-runtime/install/remote_object.h"

#include <utility>

#include "client-runtime/assembly/assembly_database.h"
#include "client-runtime/install/install_thread.h"
#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/assembly_location.h"
#include "client-runtime/settings/deployment_settings.h"
#include "client-runtime/settings/session_store.h"
#include "common/registry_paths.h"
#include "framework/bstr.h"
#include "framework/hresult.h"
#include "framework/message_box.h"
#include "framework/message_wait.h"
#include "framework/strings.h"
#include "framework/variant.h"

namespace wexlor {
namespace {

constexpr char kSevereError[] = "Severe Error";

}  // namespace

// Both base interfaces derive from IDispatch, so one of them has to answer for the shared ones.
// COM compares objects by their IUnknown pointer, which therefore has to be the same on every
// query.
void* CRemoteObject::FindInterface(REFIID iid) {
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IRemoteObject) {
    return static_cast<IRemoteObject*>(this);
  }
  if (iid == IID_IKELDEvents) return static_cast<IKELDEvents*>(this);
  return nullptr;
}

HRESULT CRemoteObject::GetObjectAndInstallAsync(BSTR object, BSTR package_base_url, IUnknown* sink) {
  COM_METHOD_GUARD_BEGIN
  InstallRequest request = request_;
  // The base URL and object of this call go into the copy only, so they do not carry over to the
  // next call.
  const std::string given_base = fw::FromBstr(package_base_url);
  if (!given_base.empty()) request.package_base_url = given_base;
  request.object = fw::FromBstr(object);
  const HKEY root = ProductRoot(request.install_flags);
  // The session's limit on a server's silence, when it stored one.
  // A key that names no session ("" from SessionKeyPath) reads nothing.
  const std::string session_key = SessionKeyPath(request.product_key, request.session_id);
  DWORD timeout = 0;
  // When no value is stored, the timeout already in the request stays.
  if (!request.product_key.empty() && !session_key.empty() &&
      common::GetRegistryDWORDByPath("HKCU\\" + session_key + "\\ConnectionTimeout", &timeout) == S_OK) {
    request.connection_timeout = static_cast<long>(timeout);
  }
  // The last of three sources for the base URL: the argument comes first, then the property, then
  // the product's legacy key.
  if (request.package_base_url.empty()) {
    common::GetLegacyProductString(root, request.product_key, "", "PackageURLBase", &request.package_base_url);
  }
  // The request's install directory is filled from the recorded "HomeDir", not from the legacy
  // value named "InstallDir".
  if (request.install_dir.empty()) {
    common::GetLegacyProductString(root, request.product_key, "", "HomeDir", &request.install_dir);
  }

  fw::ComPtr<IKELDEvents> events;
  // The cast picks one of the two bases, because a plain conversion of this object to IUnknown
  // would be ambiguous.
  IUnknown* source = sink ? sink : static_cast<IRemoteObject*>(this);
  if (FAILED(source->QueryInterface(IID_IKELDEvents, events.put_void()))) {
    fw::ShowMessageBox(nullptr, "Could not queryinterface for IID_IKELDEvents", kSevereError, MB_OK);
    return E_INVALIDARG;
  }
  fw::ComPtr<IStream> stream;
  // The interface pointer belongs to this apartment and may not be used directly on the install
  // thread. The stream carries it across, and unmarshalling it there gives a pointer valid on that
  // thread.
  if (FAILED(::CoMarshalInterThreadInterfaceInStream(IID_IKELDEvents, events.get(), stream.put()))) {
    fw::ShowMessageBox(nullptr, "Could not Marshal Event interface into stream", kSevereError, MB_OK);
    return E_INVALIDARG;
  }
  // The stream holds its own reference to the sink, so this one is not needed during the install.
  events.reset();

  if (!sink) {
    // Each waiting install starts from a clean outcome.
    status_code_ = 0;
    status_text_.clear();
    finished_ = false;
    cancel_requested_ = false;
    // The dialog has to exist before the wait begins: Progress drops reports while there is none,
    // and the wait's hook uses it without a check.
    dialog_ = std::make_unique<CDownloadProgressDlg>();
    dialog_->Open();
  }
  fw::UniqueHandle thread;
  // Only the waiting form needs a handle. It is a duplicate, so it stays valid after the thread
  // object has deleted itself.
  if (!SelfOwnedThread::Launch(std::make_unique<CInstallThread>(std::move(request), std::move(stream)),
                               sink ? nullptr : &thread)) {
    const HRESULT failed = fw::HrFromLastError();
    dialog_.reset();
    return failed;
  }
  // With a caller's sink the work is done here; success means only that the thread was launched,
  // and the outcome goes to the sink.
  if (sink) return S_OK;

  WaitForInstall(thread.get());
  // The title comes from request_, since the local copy was moved into the thread.
  if (status_code_ != 0) fw::ShowMessageBox(nullptr, status_text_, request_.product_name, MB_OK);
  // Reports that arrive after this find no dialog and are ignored by Progress.
  dialog_.reset();
  // A cancelled install, or a wait cut short by a closing message, is no success.
  return status_code_ != 0 || !finished_ || cancel_requested_ ? S_FALSE : S_OK;
  COM_METHOD_GUARD_END
}

// Waiting has to go on pumping messages: calls from the install thread to a sink in a
// single-threaded apartment are delivered through this thread's queue, and a plain wait would
// leave both threads waiting for each other.
void CRemoteObject::WaitForInstall(HANDLE thread) {
  if (!thread) return;
  fw::WaitOptions options;
  options.handle = thread;
  options.leave = fw::IsClosingMessage;
  // The dialog is modeless, so its keyboard handling, such as Tab and Enter, works only if
  // messages are offered to it here. A message it takes needs no further dispatch.
  options.hook = [this](MSG* message) {
    return dialog_->hwnd() && ::IsDialogMessageA(dialog_->hwnd(), message);
  };
  // Asked after each message: a Cancel reaches the install thread through
  // CanContinue while the wait goes on until the thread ends.
  const auto note_cancel = [this] {
    // The flag stays set until the next waiting install clears it. Returning false keeps the wait
    // going, so the install thread can still finish its cleanup and report.
    if (dialog_->cancelled()) cancel_requested_ = true;
    return false;
  };
  // After a closing message the install thread may still be running. The flag makes its next
  // question about going on come back negative.
  if (fw::WaitWithMessages(note_cancel, options) == fw::WaitOutcome::kLeft) cancel_requested_ = true;
}

// Builds a database for this one question from the assembly path recorded for the product, so the
// answer depends on the properties set at the time of the call.
HRESULT CRemoteObject::DoesObjectExistLocally(BSTR object, BSTR version, VARIANT_BOOL* answer) {
  COM_METHOD_GUARD_BEGIN
  if (!answer) return E_POINTER;
  CAssemblyDatabase database;
  database.SetAssemblyFile(RecordedAssemblyPath(request_.install_flags, request_.product_key));
  database.SetProductKey(request_.product_key);
  database.SetLanguageCode(request_.language_code);
  // A null or empty version reaches the database as text without characters, not as a null
  // pointer.
  const std::string required = fw::FromBstr(version);
  *answer = fw::ToVariantBool(database.DoesObjectExistLocally(
      fw::FromBstr(object), required.c_str(), request_.component_update_mode == kUpdateWhenDifferent, true));
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CRemoteObject::LoadSettings(BSTR product_key, BSTR session_id) {
  COM_METHOD_GUARD_BEGIN
  request_.product_key = fw::FromBstr(product_key);
  const std::string key = "HKCU\\" + SessionKeyPath(request_.product_key, fw::FromBstr(session_id)) + "\\";
  common::GetRegistryStringByPath(key + "InstallDir", &request_.install_dir);
  common::GetRegistryStringByPath(key + "UserDir", &request_.user_dir);
  DWORD flags = 0;
  // Read into a local first, so that a session without this value leaves the current flags alone.
  if (common::GetRegistryDWORDByPath(key + "InstallFlags", &flags) == S_OK) request_.install_flags = flags;
  common::GetRegistryStringByPath(key + "PackageBaseURL", &request_.package_base_url);
  common::GetRegistryStringByPath(key + "ProductName", &request_.product_name);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CRemoteObject::put_UserDir(BSTR value) { return fw::StoreBstr(value, &request_.user_dir); }
HRESULT CRemoteObject::put_InstallDir(BSTR value) { return fw::StoreBstr(value, &request_.install_dir); }
HRESULT CRemoteObject::put_ProfileDir(BSTR value) { return fw::StoreBstr(value, &request_.profile_dir); }
HRESULT CRemoteObject::put_ParentWindow(LONG value) {
  parent_window_ = value;
  return S_OK;
}
HRESULT CRemoteObject::get_DeleteTempFiles(VARIANT_BOOL* value) { return fw::ReturnBool(request_.delete_temp_files, value); }
HRESULT CRemoteObject::put_DeleteTempFiles(VARIANT_BOOL value) {
  request_.delete_temp_files = fw::IsVariantTrue(value);
  return S_OK;
}
HRESULT CRemoteObject::get_ProductName(BSTR* value) { return fw::ReturnBstr(request_.product_name, value); }
HRESULT CRemoteObject::put_ProductName(BSTR value) { return fw::StoreBstr(value, &request_.product_name); }
HRESULT CRemoteObject::put_ProductKey(BSTR value) { return fw::StoreBstr(value, &request_.product_key); }
HRESULT CRemoteObject::get_ComponentUpdateMode(LONG* value) {
  if (!value) return E_POINTER;
  *value = request_.component_update_mode;
  return S_OK;
}
HRESULT CRemoteObject::put_ComponentUpdateMode(LONG value) {
  request_.component_update_mode = value;
  return S_OK;
}
HRESULT CRemoteObject::get_InstallFlags(LONG* value) {
  if (!value) return E_POINTER;
  *value = static_cast<LONG>(request_.install_flags);
  return S_OK;
}
HRESULT CRemoteObject::put_InstallFlags(LONG value) {
  // The flags cross COM as a signed number but are kept unsigned with the same bits: -1 is stored
  // as 0xFFFFFFFF and read back as -1.
  request_.install_flags = static_cast<DWORD>(value);
  return S_OK;
}
HRESULT CRemoteObject::put_DeploymentSessionID(BSTR value) { return fw::StoreBstr(value, &request_.session_id); }
HRESULT CRemoteObject::get_TraceFile(BSTR* value) { return fw::ReturnBstr(request_.trace_file, value); }
HRESULT CRemoteObject::put_TraceFile(BSTR value) { return fw::StoreBstr(value, &request_.trace_file); }
HRESULT CRemoteObject::get_LanguageCode(BSTR* value) { return fw::ReturnBstr(request_.language_code, value); }
HRESULT CRemoteObject::put_LanguageCode(BSTR value) { return fw::StoreBstr(value, &request_.language_code); }
HRESULT CRemoteObject::get_CanInstallCode(VARIANT_BOOL* value) { return fw::ReturnBool(request_.can_install_code, value); }
HRESULT CRemoteObject::put_CanInstallCode(VARIANT_BOOL value) {
  request_.can_install_code = fw::IsVariantTrue(value);
  return S_OK;
}

HRESULT CRemoteObject::Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR message, LONG progress, LONG total) {
  COM_METHOD_GUARD_BEGIN
  if (!dialog_) return S_OK;
  const std::string text = fw::FromBstr(message);
  // An empty message means that only the numbers changed; the last text stays on the dialog.
  if (!text.empty()) dialog_->SetMessageText(text);
  // The message text above is kept up to date even for a hidden dialog, while the bar and the
  // figures are skipped.
  if (!dialog_->hwnd() || !::IsWindowVisible(dialog_->hwnd())) return S_OK;
  // Repeated reports with the same figures do not touch the bar. A change of either one is enough,
  // as when a new package has another total but also starts at 0.
  if (total != last_total_ || progress != last_progress_) {
    last_total_ = total;
    last_progress_ = progress;
    dialog_->SetBar(progress, total);
  }
  std::string progress_text =
      fw::FormatText(fw::LoadResourceString(IDS_PROGRESS_OF_TOTAL).c_str(), static_cast<long>(progress),
                     static_cast<long>(total)) +
      " ";
  // Other progress types show the figures alone.
  if (type == KELD_PROGRESS_UNPACKAGE) progress_text += fw::LoadResourceString(IDS_INSTALL_TYPE);
  if (type == KELD_PROGRESS_DOWNLOAD) progress_text += fw::LoadResourceString(IDS_DOWNLOAD_TYPE);
  dialog_->SetProgressText(progress_text);
  return S_OK;
  COM_METHOD_GUARD_END
}

// The install thread's way to learn of a cancel; asking does not clear the flag.
HRESULT CRemoteObject::get_CanContinue(VARIANT_BOOL* value) {
  return fw::ReturnBool(!cancel_requested_, value);
}
// Without this mark a waiting call returns S_FALSE, even when no status was reported.
HRESULT CRemoteObject::Finished() {
  finished_ = true;
  return S_OK;
}
HRESULT CRemoteObject::get_StatusCode(LONG* value) {
  if (!value) return E_POINTER;
  *value = status_code_;
  return S_OK;
}
// Any value other than 0 makes the waiting call show the status text and return S_FALSE.
HRESULT CRemoteObject::put_StatusCode(LONG value) {
  status_code_ = value;
  return S_OK;
}
HRESULT CRemoteObject::put_StatusText(BSTR value) { return fw::StoreBstr(value, &status_text_); }

}  // namespace wexlor
