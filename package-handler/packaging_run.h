// The packaging run: collects files from AddFile paths or manifests and
// writes them as packages, reporting through callbacks. No user interface;
// the Packager COM class shows progress and messages.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/path_variables.h"
#include "package-handler/package_file_writer.h"

namespace tarvik {

// Least time between two progress reports of a run.
inline constexpr DWORD kProgressIntervalMs = 250;

// The Packager's properties that a run reads.
struct PackagingSettings {
  std::string app_dir;
  std::string user_dir;
  std::string profile_dir;
  std::string language_code;
  std::string global_assembly_path;      // empty: look beside each manifest
  std::string output_dir;
  std::string output_dir_and_file_name;  // when set, the whole output path
  bool silent = false;
  unsigned thread_count = 0;  // threads that compress; 0: one per core
};

// Where a run reports. Either may be empty.
struct PackagingCallbacks {
  // A progress text with a position in a total (0 and 0 while a manifest is
  // read). Never called in a silent run, and at most once per
  // kProgressIntervalMs otherwise.
  std::function<void(const std::string& text, int position, int total)> progress;
  // Every reported error, also in a silent run, after last_error_text() was
  // set to `text`.
  std::function<void(const std::string& text)> error;
};

class PackagingRun {
 public:
  explicit PackagingRun(PackagingCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

  PackagingSettings& settings() { return settings_; }
  const PackagingSettings& settings() const { return settings_; }
  // Where the run reports; may be changed between runs.
  PackagingCallbacks& callbacks() { return callbacks_; }

  // One file, or every file below (path ending "*.*") or directly in (path
  // ending "*") the folder before the last backslash. E_INVALIDARG, after
  // reporting message 5004, when a single file cannot be opened.
  HRESULT AddPath(const std::string& path, uint32_t install_flags);
  void ResetFileList() { files_.clear(); }

  // Writes the file list as one package. S_OK, or the failure of the step
  // that failed after reporting it (no package is left).
  HRESULT WritePackage();

  // Packages the manifest at `path`, or every manifest of a .dal list. S_OK
  // when every package was written, else the first failure; a silent run
  // stops at the first file that cannot be added (E_INVALIDARG).
  HRESULT PackageFromManifests(const std::string& path);

  // Where WritePackage writes, and whether the manifest is embedded with its
  // path variables expanded.
  std::string OutputPath(bool* expand_manifest) const;
  // The global assembly consulted for `manifest`'s sections ("" for none).
  std::string GlobalAssemblyFor(const std::string& manifest) const;

  const std::vector<PackageItem>& file_list() const { return files_; }
  const std::string& current_manifest() const { return current_manifest_; }
  // 1 once an error was reported, never reset; the last error's text.
  LONG last_error_number() const { return last_error_number_; }
  const std::string& last_error_text() const { return last_error_text_; }

 private:
  common::PathVariableContext Context() const;
  std::string Expanded(std::string text) const;
  void ReportError(const std::string& text);
  // True when a progress report is due now (never in a silent run).
  bool ProgressDue();
  // Collects the files of the current manifest; false when a silent run
  // must stop.
  bool CollectManifestFiles();

  PackagingCallbacks callbacks_;
  PackagingSettings settings_;
  std::vector<PackageItem> files_;
  std::string current_manifest_;
  std::string global_assembly_name_;
  LONG last_error_number_ = 0;
  std::string last_error_text_;
  ULONGLONG last_progress_tick_ = 0;
};

}  // namespace tarvik
