// The Packager COM class: builds package files from a file list, from one
// manifest or from every manifest of a .dal list.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/path_variables.h"
#include "framework/com_object.h"
#include "package-handler/package_file_io.h"
#include "package-handler/packaging_progress_thread.h"
#include "tarvik.h"

namespace tarvik {

// Caption of every error message box.
inline constexpr char kPackagerCaption[] = "Deployment Packager";
// Global assembly looked for beside each manifest when a list names none.
inline constexpr char kDefaultGlobalAssembly[] = "ferroview.dga";
// How long the run waits for the progress window to end.
inline constexpr DWORD kProgressCloseTimeoutMs = 2000;

class CPackager : public fw::ComObject<CPackager, IPackager> {
 public:
  CPackager() = default;
  ~CPackager() override;

  // IPackager.
  HRESULT STDMETHODCALLTYPE AddFile(BSTR FilePath, LONG nInstallFlags) override;
  HRESULT STDMETHODCALLTYPE DoPackaging() override;
  HRESULT STDMETHODCALLTYPE DoPackagingFromDPA(BSTR INFPath) override;
  HRESULT STDMETHODCALLTYPE ResetFileList() override;
  HRESULT STDMETHODCALLTYPE get_SilentOperation(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_SilentOperation(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_LastErrorNumber(LONG* value) override;
  HRESULT STDMETHODCALLTYPE get_LastErrorText(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_AppDir(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AppDir(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_OutputDir(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_OutputDir(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_OutputDirAndFileName(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_OutputDirAndFileName(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_UserDir(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_UserDir(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_GlobalAssemblyPath(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_GlobalAssemblyPath(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_LanguageCode(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_LanguageCode(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_ProfileDir(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ProfileDir(BSTR value) override;

  // The logic behind the methods, on narrow strings.

  // One file, or every file below (path ending "*.*") or directly in (path
  // ending "*") the folder before the last backslash. E_INVALIDARG, after
  // reporting message 5004, when a single file cannot be opened.
  HRESULT AddPath(const std::string& path, uint32_t install_flags);
  // Writes the file list as one package; S_OK or E_ACCESSDENIED (reported).
  HRESULT WritePackage();
  // Packages the manifest at `path`, or every manifest of a .dal list.
  void PackageFromManifests(const std::string& path);

  // Where WritePackage writes, and whether the manifest is embedded with its
  // path variables expanded.
  std::string OutputPath(bool* expand_manifest) const;

  // The global assembly consulted for `manifest`'s sections ("" for none).
  std::string GlobalAssemblyFor(const std::string& manifest) const;

  // Keeps `text` as the last error and, unless silent, shows it.
  void ReportPackagerError(const std::string& text);
  // Shows `text` and the position in the progress window, when there is one.
  void ReportPackagerProgress(const std::string& text, int position, int total);

  const std::vector<PackageItem>& file_list() const { return files_; }
  const std::string& current_manifest() const { return current_manifest_; }

 private:
  common::PathVariableContext Context() const;
  std::string Expanded(std::string text) const;
  void AddFolder(const std::string& folder, const std::string& subdirectory, uint32_t flags,
                 bool recursive);
  // The manifests that a run on `path` packages, in order.
  std::vector<std::string> ManifestsOf(const std::string& path);
  // Collects the files of the current manifest; false when a silent run
  // must stop.
  bool CollectManifestFiles();
  void CloseProgress();

  std::string language_code_;
  std::string global_assembly_path_;
  LONG last_error_number_ = 0;
  bool silent_ = false;
  std::string last_error_text_;
  std::string output_dir_and_file_name_;
  std::string user_dir_;
  std::string app_dir_;
  std::string profile_dir_;
  std::string global_assembly_name_;
  std::string current_manifest_;
  std::vector<PackageItem> files_;
  std::string output_dir_;
  std::unique_ptr<CPackagingProgressThread> progress_;
};

}  // namespace tarvik
