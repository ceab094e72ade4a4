// The unpack run: installs one package file as its manifest (or, without
// one, its entries' flags) says, and reports through the progress sink.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/com_ptr.h"
#include "tarvik.h"

namespace tarvik {

// The `InstallFlags` bit that makes HKEY_LOCAL_MACHINE the install root.
inline constexpr int kInstallFlagAllUsers = 2;

// The progress sink of one UnPackager with its throttling state, which
// lasts from run to run. Without a sink nothing is sent.
class UnpackEvents {
 public:
  void SetSink(fw::ComPtr<IKELDEvents> sink) { sink_ = std::move(sink); }
  void ClearSink() { sink_.reset(); }

  // KELD_PROGRESS_UNPACKAGE with `message`, unless throttled: a report with
  // the last total (at least 20) whose position advanced past the last one
  // by less than a tenth of the total is skipped.
  void Progress(const std::string& message, long position, long total);

  // StatusCode `id`, then StatusText: fw::StatusText of `id` with `path`
  // and `system_error` (fw::kNoSystemError for none).
  void Status(UINT id, const std::string& path, long system_error);

 private:
  fw::ComPtr<IKELDEvents> sink_;
  long last_position_ = -1;
  long last_total_ = -1;
};

// The UnPackager's properties that a run reads.
struct UnpackSettings {
  std::string app_dir;
  std::string user_dir;
  std::string profile_dir;
  std::string language_code;
  std::string trace_file;            // may hold path variables; empty: no trace
  std::string global_assembly_path;  // empty: no override
  std::string product_key;
  std::string deployment_session_id;
  int install_flags = kInstallFlagAllUsers;
  bool can_install_code = true;
};

// HKEY_LOCAL_MACHINE when `install_flags` has kInstallFlagAllUsers, else
// HKEY_CURRENT_USER.
HKEY InstallRoot(int install_flags);

// What a run leaves: its outcome, and the list for the locked-files question.
struct UnpackResult {
  // Message id of the status that ended the run before its entries were
  // done; 0 when it went through them all.
  UINT ended_by = 0;
  bool registration_failed = false;
  std::vector<std::string> locked_files;  // full destination paths
  std::string package_name;               // file name part of the package path

  // Every entry was handled, nothing was locked and every module registered.
  bool Succeeded() const { return ended_by == 0 && locked_files.empty() && !registration_failed; }
};

// Installs the package at `package_path`; with `test_only` nothing is
// written and no directive runs, but locked destinations are found. Each
// failure is reported to `events` before the run ends or goes on.
UnpackResult UnpackPackage(const UnpackSettings& settings, UnpackEvents* events,
                           const std::string& package_path, bool test_only);

}  // namespace tarvik
