// The ensure engine behind the control's ensure, download and assembly
// methods, and what it derives from the settings: the profile directory,
// ensure-list entries, and the wait for an installation.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "client-runtime/settings/deployment_settings.h"
#include "framework/com_ptr.h"
#include "wexlor.h"

namespace wexlor {

// UserDirectory without one trailing backslash, its last part replaced by
// "Profile"; the rest itself when it holds no backslash.
std::string ComputeProfileDir(const std::string& user_directory);

// "<object>*<version>" split at its first "*"; no "*" gives an empty version.
void SplitEnsureEntry(const std::string& entry, std::string* object, std::string* version);

// Dispatches the thread's messages until `finished` answers true. A waiting
// WM_QUIT, WM_DESTROY, WM_NCDESTROY or SC_CLOSE command ends the wait and
// stays in the queue for the host's own loop.
void WaitForInstallation(const std::function<bool()>& finished);

// What the engine needs of the control that owns it.
class EnsureHost {
 public:
  virtual ~EnsureHost() = default;
  // The sink of full-screen installations; called on the control's thread.
  virtual IKELDEvents* InstallSink() = 0;
  // Owner of the message box that DoDownload shows.
  virtual HWND MessageOwner() = 0;
  // Makes sure the product's environment is set up; the answer is not used.
  virtual void SetUpEnvironment() = 0;
};

// The download list, the status, and the installations of one control.
// Each page-level operation starts from a clear status; an installation
// counts only when the object's records show the required version.
class EnsureEngine {
 public:
  // `settings` and `host` outlive the engine; `trace_log` may be null.
  EnsureEngine(DeploymentSettings* settings, EnsureHost* host, HANDLE trace_log);

  void AddToDownloadList(const std::string& object);
  void EmptyDownloadList() { download_list_.clear(); }
  // Installs the queued objects in order; true when the status is 0 after.
  bool DoDownload();
  // Installs `object` unless it and its dependencies exist in `version`;
  // records it in the ensure list. True when it exists afterwards.
  bool Ensure(const std::string& object, const std::string& version);
  // Records the local assembly path and fetches the assembly unless the
  // local copy is at least `version`. True when the status is 0 after.
  bool GetAssembly(const std::string& version);
  // EnsureThisObjectExists for each ensure-list entry, without the banner
  // and adding nothing to the list.
  void RunEnsureList();
  // Each component recorded for the product ensured again, silently.
  void ReGetInstalledComponents();

  // A RemoteObject given the settings' directories (the profile directory
  // derived afresh), language, product, session and install flags.
  HRESULT CreateRemoteObject(fw::ComPtr<IRemoteObject>* remote);

  // The sink's side: what the install thread reports.
  long status_code() const { return status_code_; }
  void set_status_code(long code) { status_code_ = code; }
  void set_status_text(const std::string& text) { status_text_ = text; }
  void OnFinished() { installation_finished_ = true; }
  bool installation_finished() const { return installation_finished_; }
  // False once the wait for an installation was ended by a closing message.
  bool can_continue() const { return !wait_abandoned_; }
  const std::string& profile_directory() const { return profile_directory_; }

 private:
  struct Mode {
    bool full_screen;    // the control is the sink and waits
    bool message_boxes;  // errors are shown
    bool record;         // Ensure adds to the ensure list
  };

  Mode PageMode() const { return {settings_->FullScreenGUI, true, true}; }
  void ClearStatus();
  void SetStatus(long code, const std::string& text);
  bool EnsureOne(const std::string& object, const std::string& version, const Mode& mode);
  bool RunDownloads(const std::string& version, const Mode& mode);
  // Starts and, in full-screen mode, waits for the installation of
  // `object`; any outcome but success leaves a status.
  void InstallObject(const std::string& object, const Mode& mode);
  // A status when the assembly describes `object` and its records do not
  // show `version` (the assembly's when empty) after an installation.
  void CheckRecords(const std::string& object, const std::string& version);
  // Shows the status text when there is one to show; true when it did.
  bool ShowStatusError(HWND owner, const Mode& mode);
  void Replay(const std::vector<std::string>& entries, bool message_boxes);

  DeploymentSettings* settings_;
  EnsureHost* host_;
  HANDLE trace_log_;
  std::vector<std::string> download_list_;
  // Derived from UserDirectory before each installation; "" until then.
  std::string profile_directory_;
  long status_code_ = 0;
  std::string status_text_;
  // Set when the RemoteObject showed the status itself.
  bool status_shown_ = false;
  bool installation_finished_ = false;
  bool wait_abandoned_ = false;
};

}  // namespace wexlor
