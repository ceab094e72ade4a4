// The Packager COM class: builds package files from a file list, from one
// manifest or from every manifest of a .dal list (see packaging_run.h), with
// a progress window and message boxes.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "framework/com_object.h"
#include "package-handler/packaging_progress_thread.h"
#include "package-handler/packaging_run.h"
#include "tarvik.h"

namespace tarvik {

// Caption of every error message box.
inline constexpr char kPackagerCaption[] = "Deployment Packager";
// How long the run waits for the progress window to end.
inline constexpr DWORD kProgressCloseTimeoutMs = 2000;

class CPackager : public fw::ComObject<CPackager, IPackager> {
 public:
  CPackager();
  ~CPackager() override;

  // IPackager.
  // S_OK, or E_INVALIDARG when a single file cannot be opened.
  HRESULT STDMETHODCALLTYPE AddFile(BSTR FilePath, LONG nInstallFlags) override;
  // S_OK, or E_ACCESSDENIED when the package was not written.
  HRESULT STDMETHODCALLTYPE DoPackaging() override;
  // S_OK; failures are in LastErrorNumber and LastErrorText.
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
  // The threads a run uses; 0 puts back one per core, E_INVALIDARG below 0
  // or above package_format::kMaxPackThreads.
  HRESULT STDMETHODCALLTYPE get_ThreadCount(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_ThreadCount(LONG value) override;

  // The run behind the methods; tests drive it directly.
  PackagingRun& run() { return run_; }

 private:
  PackagingSettings& settings() { return run_.settings(); }
  // Unless silent: shows `text` in a message box, the progress window hidden.
  void ShowError(const std::string& text);
  void ShowProgress(const std::string& text, int position, int total);
  void CloseProgress();

  PackagingRun run_;
  std::unique_ptr<CPackagingProgressThread> progress_;
};

}  // namespace tarvik
