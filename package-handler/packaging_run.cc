/*
 * Turns single paths, wildcards and manifests into package files. PackageFromManifests drives the
 * full path: for each manifest it sets current_manifest_, clears files_, collects the source files
 * and writes one package. AddPath and WritePackage can also be called directly and work on the
 * same two members, which keep their values after a run. Settings are read at the moment of use,
 * and errors and progress go out through the callbacks.
 */
#include "package-handler/packaging_run.h"

#include <utility>

#include "framework/strings.h"
#include "package-handler/package_file_io.h"
#include "package-handler/resources/resource_ids.h"
#include "package-handler/windows_file_system.h"

namespace tarvik {

common::PathVariableContext PackagingRun::Context() const {
  common::PathVariableContext context;
  context.AppDir = settings_.app_dir;
  context.UserDir = settings_.user_dir;
  context.ProfileDir = settings_.profile_dir;
  context.LanguageCode = settings_.language_code;
  return context;
}

// The context is rebuilt on each call, so a setting changed between two calls takes effect at
// once.
std::string PackagingRun::Expanded(std::string text) const {
  common::ExpandPathVariables(Context(), &text);
  return text;
}

void PackagingRun::ReportError(const std::string& text) {
  last_error_text_ = text;
  last_error_number_ = 1;
  if (callbacks_.error) callbacks_.error(text);
}

// A true answer also restarts the interval, so ask only when a report follows.
bool PackagingRun::ProgressDue() {
  if (settings_.silent || !callbacks_.progress) return false;
  const ULONGLONG now = ::GetTickCount64();
  // Tick 0 means that nothing was reported yet, so the first report passes at once. After a report
  // at tick 1000, tick 1200 is refused and tick 1250 passes.
  if (last_progress_tick_ != 0 && now - last_progress_tick_ < kProgressIntervalMs) return false;
  last_progress_tick_ = now;
  return true;
}

HRESULT PackagingRun::AddPath(const std::string& path, uint32_t install_flags) {
  // A wildcard succeeds even when its folder yields no file; only the path of a single file is
  // tested by opening it.
  if (AddWildcardPath(WindowsFiles(), path, install_flags, &files_)) return S_OK;
  if (!OpenForReading(path)) {
    // Read before the message is built, because the calls that build it could replace the thread's
    // last error.
    const DWORD error = ::GetLastError();
    ReportError(
        fw::FormatResourceString(IDS_FILE_TO_ADD_NOT_OPENED, {path, current_manifest_}) + ": " +
        fw::SystemErrorText(error));
    return E_INVALIDARG;
  }
  files_.push_back({path, std::string(), install_flags});
  return S_OK;
}

std::string PackagingRun::OutputPath(bool* expand_manifest) const {
  std::string output = settings_.output_dir;
  *expand_manifest = false;
  if (!current_manifest_.empty()) {
    // With output_dir "C:\out" and manifest "C:\p\setup.dpa" that names no output file, this gives
    // "C:\out\setup.dpf". Without a manifest, output_dir itself is the output path.
    output = Trimmed(settings_.output_dir) + "\\" +
             PackageFileName(WindowsFiles(), current_manifest_);
    *expand_manifest = ExpandsEmbeddedManifest(WindowsFiles(), current_manifest_);
  }
  // Replaces the path only; expand_manifest keeps the answer taken from the manifest.
  if (!settings_.output_dir_and_file_name.empty()) output = settings_.output_dir_and_file_name;
  return Expanded(output);
}

HRESULT PackagingRun::WritePackage() {
  PackageWriteRequest request;
  bool expand_manifest = false;
  request.output_path = OutputPath(&expand_manifest);
  request.files = files_;
  request.threads = settings_.thread_count;
  if (!current_manifest_.empty()) {
    request.manifest =
        EmbeddedManifest(WindowsFiles(), current_manifest_, expand_manifest,
                         [this](std::string text) { return Expanded(std::move(text)); });
  }
  request.progress = [this](const PackageItem& item, size_t index, size_t count) {
    // ProgressDue() also checks that the progress callback is set, so it can be called without
    // another test.
    if (!ProgressDue()) return;
    callbacks_.progress(fw::FormatResourceString(IDS_PACKAGING_FILE, {item.source_path}),
                        static_cast<int>(index), static_cast<int>(count));
  };
  // Captures the local request by reference, so this callback is valid only until WritePackage
  // returns.
  request.error = [this, &request](UINT message_id) {
    ReportError(fw::FormatResourceString(message_id, {request.output_path}));
  };
  return WritePackageFile(request);
}

std::string PackagingRun::GlobalAssemblyFor(const std::string& manifest) const {
  return tarvik::GlobalAssemblyFor(WindowsFiles(), manifest, settings_.global_assembly_path,
                                   global_assembly_name_, settings_.app_dir);
}

bool PackagingRun::CollectManifestFiles() {
  const ManifestReader reader(WindowsFiles(), current_manifest_,
                              GlobalAssemblyFor(current_manifest_));
  for (const std::string& path : ManifestSourcePaths(reader)) {
    if (ProgressDue()) callbacks_.progress(fw::LoadResourceString(IDS_PACKAGING_SECTION), 0, 0);
    if (path.empty()) continue;
    // AddPath comes first in the condition because it must run in both modes. A run that is not
    // silent goes on after a failure, and the package is written without that file.
    if (FAILED(AddPath(Expanded(path), 0)) && settings_.silent) return false;
  }
  return true;
}

HRESULT PackagingRun::PackageFromManifests(const std::string& path) {
  HRESULT result = S_OK;
  const ManifestList list = ManifestsOf(WindowsFiles(), path);
  if (list.is_list) global_assembly_name_ = list.global_assembly_name;
  for (const std::string& manifest : list.manifests) {
    current_manifest_ = manifest;
    files_.clear();
    if (!CollectManifestFiles()) return E_INVALIDARG;
    const HRESULT hr = WritePackage();
    // Keeps the first failure while later manifests are still packaged: success, failure A,
    // failure B returns A.
    if (SUCCEEDED(result)) result = hr;
  }
  return result;
}

}  // namespace tarvik
