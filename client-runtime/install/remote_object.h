// RemoteObject: starts an install thread for one object, reporting either to
// the caller's sink or to its own dialog while it waits.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "client-runtime/settings/install_request.h"
#include "client-runtime/ui/download_progress_dialog.h"
#include "framework/com_object.h"
#include "framework/unique_resource.h"
#include "wexlor.h"

namespace wexlor {

class CRemoteObject
    : public fw::UnknownImpl<fw::DispatchImpl<IRemoteObject>, fw::DispatchImpl<IKELDEvents>> {
 public:
  static HRESULT Create(REFIID iid, void** out) { return fw::CreateComObject<CRemoteObject>(iid, out); }

  // With a caller's sink returns S_OK at once; without one shows the dialog
  // and returns when the install thread has ended: S_FALSE after a status.
  HRESULT STDMETHODCALLTYPE GetObjectAndInstallAsync(BSTR object, BSTR package_base_url,
                                                     IUnknown* sink) override;
  HRESULT STDMETHODCALLTYPE DoesObjectExistLocally(BSTR object, BSTR version, VARIANT_BOOL* answer) override;
  HRESULT STDMETHODCALLTYPE put_UserDir(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_InstallDir(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_ProfileDir(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_DeleteTempFiles(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_DeleteTempFiles(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_ProductName(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ProductName(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_ProductKey(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_ComponentUpdateMode(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_ComponentUpdateMode(LONG value) override;
  HRESULT STDMETHODCALLTYPE get_InstallFlags(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_InstallFlags(LONG value) override;
  // Reads the session's settings from HKEY_CURRENT_USER.
  HRESULT STDMETHODCALLTYPE LoadSettings(BSTR product_key, BSTR session_id) override;
  HRESULT STDMETHODCALLTYPE put_DeploymentSessionID(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TraceFile(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TraceFile(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_LanguageCode(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_LanguageCode(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_CanInstallCode(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_CanInstallCode(VARIANT_BOOL value) override;

  // The sink of the waiting form; called on this object's thread.
  HRESULT STDMETHODCALLTYPE Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR message, LONG progress,
                                     LONG total) override;
  HRESULT STDMETHODCALLTYPE get_CanContinue(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE Finished() override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(LONG value) override;
  HRESULT STDMETHODCALLTYPE put_StatusText(BSTR value) override;

 protected:
  void* FindInterface(REFIID iid) override;

 private:
  // Pumps this thread's messages until the install thread has ended; a
  // closing message asks the thread to stop and ends the wait.
  void WaitForInstall(HANDLE thread);

  std::unique_ptr<CDownloadProgressDlg> dialog_;
  // The properties; object and base URL come with each call.
  InstallRequest request_;
  std::string status_text_;
  long status_code_ = 0;
  LONG last_progress_ = 0;
  LONG last_total_ = 0;
  std::atomic<bool> cancel_requested_{false};
  std::atomic<bool> finished_{false};
  LONG parent_window_ = 0;
};

}  // namespace wexlor
