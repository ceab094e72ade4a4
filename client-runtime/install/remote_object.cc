#include "install/remote_object.h"

#include <utility>

#include "assembly/assembly_database.h"
#include "common/registry_paths.h"
#include "framework/bstr.h"
#include "framework/hresult.h"
#include "framework/message_box.h"
#include "framework/message_wait.h"
#include "framework/strings.h"
#include "framework/variant.h"
#include "install/install_thread.h"
#include "resources/resource_ids.h"
#include "settings/deployment_settings.h"
#include "settings/session_store.h"

namespace wexlor {
namespace {

constexpr char kSevereError[] = "Severe Error";

}  // namespace

void* CRemoteObject::FindInterface(REFIID iid) {
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IRemoteObject) {
    return static_cast<IRemoteObject*>(this);
  }
  if (iid == IID_IKELDEvents) return static_cast<IKELDEvents*>(this);
  return nullptr;
}

HKEY CRemoteObject::ProductRoot() const {
  return (install_flags_ & kInstallAllUsers) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

HRESULT CRemoteObject::GetObjectAndInstallAsync(BSTR object, BSTR package_base_url, IUnknown* sink) {
  COM_METHOD_GUARD_BEGIN
  InstallRequest request;
  request.delete_temp_files = delete_temp_files_;
  request.install_dir = install_dir_;
  request.product_name = product_name_;
  request.product_key = product_key_;
  request.session_id = session_id_;
  request.component_update_mode = component_update_mode_;
  request.install_flags = install_flags_;
  request.language_code = language_code_;
  const std::string given_base = fw::FromBstr(package_base_url);
  request.package_base_url = given_base.empty() ? package_base_url_ : given_base;
  request.object = fw::FromBstr(object);
  request.user_dir = user_dir_;
  request.profile_dir = profile_dir_;
  request.trace_file = trace_file_;
  request.can_install_code = can_install_code_ ? 1 : 0;
  // The session's limit on a server's silence, when it stored one.
  DWORD timeout = 0;
  if (!product_key_.empty() &&
      common::GetRegistryDWORDByPath("HKCU\\" + SessionKeyPath(product_key_, session_id_) + "\\ConnectionTimeout",
                                     &timeout) == S_OK) {
    request.connection_timeout = static_cast<long>(timeout);
  }
  if (request.package_base_url.empty()) {
    common::GetLegacyProductString(ProductRoot(), product_key_, "", "PackageURLBase", &request.package_base_url);
  }
  if (request.install_dir.empty()) {
    common::GetLegacyProductString(ProductRoot(), product_key_, "", "HomeDir", &request.install_dir);
  }

  fw::ComPtr<IKELDEvents> events;
  IUnknown* source = sink ? sink : static_cast<IRemoteObject*>(this);
  if (FAILED(source->QueryInterface(IID_IKELDEvents, events.put_void()))) {
    fw::ShowMessageBox(nullptr, "Could not queryinterface for IID_IKELDEvents", kSevereError, MB_OK);
    return E_INVALIDARG;
  }
  fw::ComPtr<IStream> stream;
  if (FAILED(::CoMarshalInterThreadInterfaceInStream(IID_IKELDEvents, events.get(), stream.put()))) {
    fw::ShowMessageBox(nullptr, "Could not Marshal Event interface into stream", kSevereError, MB_OK);
    return E_INVALIDARG;
  }
  events.reset();

  if (!sink) {
    // Each waiting install starts from a clean outcome.
    status_code_ = 0;
    status_text_.clear();
    finished_ = false;
    cancel_requested_ = false;
    dialog_ = std::make_unique<CDownloadProgressDlg>();
    dialog_->Open();
  }
  fw::UniqueHandle thread;
  if (!SelfOwnedThread::Launch(std::make_unique<CInstallThread>(std::move(request), std::move(stream)),
                               sink ? nullptr : &thread)) {
    const HRESULT failed = fw::HrFromLastError();
    dialog_.reset();
    return failed;
  }
  if (sink) return S_OK;

  WaitForInstall(thread.get());
  if (status_code_ != 0) fw::ShowMessageBox(nullptr, status_text_, product_name_, MB_OK);
  dialog_.reset();
  // A cancelled install, or a wait cut short by a closing message, is no success.
  return status_code_ != 0 || !finished_ || cancel_requested_ ? S_FALSE : S_OK;
  COM_METHOD_GUARD_END
}

void CRemoteObject::WaitForInstall(HANDLE thread) {
  if (!thread) return;
  fw::WaitOptions options;
  options.handle = thread;
  options.leave = fw::IsClosingMessage;
  options.hook = [this](MSG* message) {
    return dialog_->hwnd() && ::IsDialogMessageA(dialog_->hwnd(), message);
  };
  // Asked after each message: a Cancel reaches the install thread through
  // CanContinue while the wait goes on until the thread ends.
  const auto note_cancel = [this] {
    if (dialog_->cancelled()) cancel_requested_ = true;
    return false;
  };
  if (fw::WaitWithMessages(note_cancel, options) == fw::WaitOutcome::kLeft) cancel_requested_ = true;
}

HRESULT CRemoteObject::DoesObjectExistLocally(BSTR object, BSTR version, VARIANT_BOOL* answer) {
  COM_METHOD_GUARD_BEGIN
  if (!answer) return E_POINTER;
  std::string assembly_path;
  common::GetLegacyProductString(ProductRoot(), product_key_, "", "KVB", &assembly_path);
  CAssemblyDatabase database;
  database.SetAssemblyFile(assembly_path);
  database.SetProductKey(product_key_);
  database.SetLanguageCode(language_code_);
  const std::string required = fw::FromBstr(version);
  *answer = fw::ToVariantBool(database.DoesObjectExistLocally(
      fw::FromBstr(object), required.c_str(), component_update_mode_ == kUpdateWhenDifferent, true));
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CRemoteObject::LoadSettings(BSTR product_key, BSTR session_id) {
  COM_METHOD_GUARD_BEGIN
  product_key_ = fw::FromBstr(product_key);
  const std::string key = "HKCU\\" + SessionKeyPath(product_key_, fw::FromBstr(session_id)) + "\\";
  common::GetRegistryStringByPath(key + "InstallDir", &install_dir_);
  common::GetRegistryStringByPath(key + "UserDir", &user_dir_);
  DWORD flags = 0;
  if (common::GetRegistryDWORDByPath(key + "InstallFlags", &flags) == S_OK) install_flags_ = flags;
  common::GetRegistryStringByPath(key + "PackageBaseURL", &package_base_url_);
  common::GetRegistryStringByPath(key + "ProductName", &product_name_);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CRemoteObject::put_UserDir(BSTR value) { return fw::StoreBstr(value, &user_dir_); }
HRESULT CRemoteObject::put_InstallDir(BSTR value) { return fw::StoreBstr(value, &install_dir_); }
HRESULT CRemoteObject::put_ProfileDir(BSTR value) { return fw::StoreBstr(value, &profile_dir_); }
HRESULT CRemoteObject::put_ParentWindow(LONG value) {
  parent_window_ = value;
  return S_OK;
}
HRESULT CRemoteObject::get_DeleteTempFiles(VARIANT_BOOL* value) { return fw::ReturnBool(delete_temp_files_, value); }
HRESULT CRemoteObject::put_DeleteTempFiles(VARIANT_BOOL value) {
  delete_temp_files_ = fw::IsVariantTrue(value);
  return S_OK;
}
HRESULT CRemoteObject::get_ProductName(BSTR* value) { return fw::ReturnBstr(product_name_, value); }
HRESULT CRemoteObject::put_ProductName(BSTR value) { return fw::StoreBstr(value, &product_name_); }
HRESULT CRemoteObject::put_ProductKey(BSTR value) { return fw::StoreBstr(value, &product_key_); }
HRESULT CRemoteObject::get_ComponentUpdateMode(LONG* value) {
  if (!value) return E_POINTER;
  *value = component_update_mode_;
  return S_OK;
}
HRESULT CRemoteObject::put_ComponentUpdateMode(LONG value) {
  component_update_mode_ = value;
  return S_OK;
}
HRESULT CRemoteObject::get_InstallFlags(LONG* value) {
  if (!value) return E_POINTER;
  *value = static_cast<LONG>(install_flags_);
  return S_OK;
}
HRESULT CRemoteObject::put_InstallFlags(LONG value) {
  install_flags_ = static_cast<DWORD>(value);
  return S_OK;
}
HRESULT CRemoteObject::put_DeploymentSessionID(BSTR value) { return fw::StoreBstr(value, &session_id_); }
HRESULT CRemoteObject::get_TraceFile(BSTR* value) { return fw::ReturnBstr(trace_file_, value); }
HRESULT CRemoteObject::put_TraceFile(BSTR value) { return fw::StoreBstr(value, &trace_file_); }
HRESULT CRemoteObject::get_LanguageCode(BSTR* value) { return fw::ReturnBstr(language_code_, value); }
HRESULT CRemoteObject::put_LanguageCode(BSTR value) { return fw::StoreBstr(value, &language_code_); }
HRESULT CRemoteObject::get_CanInstallCode(VARIANT_BOOL* value) { return fw::ReturnBool(can_install_code_, value); }
HRESULT CRemoteObject::put_CanInstallCode(VARIANT_BOOL value) {
  can_install_code_ = fw::IsVariantTrue(value);
  return S_OK;
}

HRESULT CRemoteObject::Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR message, LONG progress, LONG total) {
  COM_METHOD_GUARD_BEGIN
  if (!dialog_) return S_OK;
  const std::string text = fw::FromBstr(message);
  if (!text.empty()) dialog_->SetMessageText(text);
  if (!dialog_->hwnd() || !::IsWindowVisible(dialog_->hwnd())) return S_OK;
  if (total != last_total_ || progress != last_progress_) {
    last_total_ = total;
    last_progress_ = progress;
    dialog_->SetBar(progress, total);
  }
  std::string progress_text =
      fw::FormatText(fw::LoadResourceString(IDS_PROGRESS_OF_TOTAL).c_str(), static_cast<long>(progress),
                     static_cast<long>(total)) +
      " ";
  if (type == KELD_PROGRESS_UNPACKAGE) progress_text += fw::LoadResourceString(IDS_INSTALL_TYPE);
  if (type == KELD_PROGRESS_DOWNLOAD) progress_text += fw::LoadResourceString(IDS_DOWNLOAD_TYPE);
  dialog_->SetProgressText(progress_text);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CRemoteObject::get_CanContinue(VARIANT_BOOL* value) {
  return fw::ReturnBool(!cancel_requested_, value);
}
HRESULT CRemoteObject::Finished() {
  finished_ = true;
  return S_OK;
}
HRESULT CRemoteObject::get_StatusCode(LONG* value) {
  if (!value) return E_POINTER;
  *value = status_code_;
  return S_OK;
}
HRESULT CRemoteObject::put_StatusCode(LONG value) {
  status_code_ = value;
  return S_OK;
}
HRESULT CRemoteObject::put_StatusText(BSTR value) { return fw::StoreBstr(value, &status_text_); }

}  // namespace wexlor
