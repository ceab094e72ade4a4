/*
 * Puts a COM face on a packaging run: property methods read and write the run's settings, and
 * action methods start its work. The run reports back through two callbacks, one feeding the
 * progress window and one showing errors. Both look at progress_, which DoPackagingFromDPA sets up
 * for its own duration; while it is null, progress reports are dropped and errors still get their
 * message box unless the run is silent.
 */
#include "package-handler/packager.h"

#include "common/file_paths.h"
#include "framework/bstr.h"
#include "framework/hresult.h"
#include "framework/message_box.h"
#include "framework/variant.h"
#include "package-handler/format/parallel_packer.h"

namespace tarvik {

// The callbacks capture this, and progress_ is declared after run_, so it does not exist yet while
// run_ is being built. The run may store the callbacks in its constructor but must not call them
// there.
CPackager::CPackager()
    : run_({[this](const std::string& text, int position, int total) {
              ShowProgress(text, position, total);
            },
            [this](const std::string& text) { ShowError(text); }}) {}

CPackager::~CPackager() { CloseProgress(); }

void CPackager::ShowError(const std::string& text) {
  if (settings().silent) return;
  // The progress window is topmost and could cover the message box, so it is hidden until the user
  // has answered.
  if (progress_) progress_->Hide();
  fw::ShowMessageBox(nullptr, text, kPackagerCaption, MB_OK);
  if (progress_) progress_->Show();
}

void CPackager::ShowProgress(const std::string& text, int position, int total) {
  if (progress_) progress_->Update(text, position, total);
}

// Does nothing without a window, so it can be called repeatedly. The object is destroyed only
// after Close has waited for its thread.
void CPackager::CloseProgress() {
  if (!progress_) return;
  progress_->Close(kProgressCloseTimeoutMs);
  progress_.reset();
}

// IPackager.

HRESULT CPackager::AddFile(BSTR FilePath, LONG nInstallFlags) {
  COM_METHOD_GUARD_BEGIN
  return run_.AddPath(fw::FromBstr(FilePath), static_cast<uint32_t>(nInstallFlags));
  COM_METHOD_GUARD_END
}

// Every failure of the run becomes E_ACCESSDENIED, whatever its actual HRESULT was.
HRESULT CPackager::DoPackaging() {
  COM_METHOD_GUARD_BEGIN
  return SUCCEEDED(run_.WritePackage()) ? S_OK : E_ACCESSDENIED;
  COM_METHOD_GUARD_END
}

HRESULT CPackager::DoPackagingFromDPA(BSTR INFPath) {
  COM_METHOD_GUARD_BEGIN
  const std::string path = fw::FromBstr(INFPath);
  // Ends a window that an earlier call left behind by leaving through an exception, before
  // progress_ is replaced.
  CloseProgress();
  // A silent run shows nothing, so it has no window.
  if (!settings().silent) {
    progress_ = std::make_unique<CPackagingProgressThread>();
    // Waiting makes sure that the first updates find a window to post to. If the thread does not
    // start, packaging goes on without a window.
    if (progress_->Start()) {
      progress_->WaitForWindow();
    } else {
      progress_.reset();
    }
  }
  // Every failure was reported to LastErrorText; the method itself succeeds.
  run_.PackageFromManifests(path);
  CloseProgress();
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CPackager::ResetFileList() {
  run_.ResetFileList();
  return S_OK;
}

HRESULT CPackager::get_SilentOperation(VARIANT_BOOL* value) {
  return fw::ReturnBool(settings().silent, value);
}

HRESULT CPackager::put_SilentOperation(VARIANT_BOOL value) {
  settings().silent = fw::IsVariantTrue(value);
  return S_OK;
}

HRESULT CPackager::get_LastErrorNumber(LONG* value) {
  return fw::ReturnValue(run_.last_error_number(), value);
}

HRESULT CPackager::get_LastErrorText(BSTR* value) {
  return fw::ReturnBstr(run_.last_error_text(), value);
}
HRESULT CPackager::get_AppDir(BSTR* value) { return fw::ReturnBstr(settings().app_dir, value); }
// The directory setters pass DropTrailingBackslash to be applied to the stored text; the setters
// for the output file name, assembly path and language code pass no such function.
HRESULT CPackager::put_AppDir(BSTR value) {
  return fw::StoreBstr(value, &settings().app_dir, common::DropTrailingBackslash);
}
HRESULT CPackager::get_OutputDir(BSTR* value) {
  return fw::ReturnBstr(settings().output_dir, value);
}
HRESULT CPackager::put_OutputDir(BSTR value) {
  return fw::StoreBstr(value, &settings().output_dir, common::DropTrailingBackslash);
}
HRESULT CPackager::get_OutputDirAndFileName(BSTR* value) {
  return fw::ReturnBstr(settings().output_dir_and_file_name, value);
}
HRESULT CPackager::put_OutputDirAndFileName(BSTR value) {
  return fw::StoreBstr(value, &settings().output_dir_and_file_name);
}
HRESULT CPackager::get_UserDir(BSTR* value) { return fw::ReturnBstr(settings().user_dir, value); }
HRESULT CPackager::put_UserDir(BSTR value) {
  return fw::StoreBstr(value, &settings().user_dir, common::DropTrailingBackslash);
}
HRESULT CPackager::get_GlobalAssemblyPath(BSTR* value) {
  return fw::ReturnBstr(settings().global_assembly_path, value);
}
HRESULT CPackager::put_GlobalAssemblyPath(BSTR value) {
  return fw::StoreBstr(value, &settings().global_assembly_path);
}
HRESULT CPackager::get_LanguageCode(BSTR* value) {
  return fw::ReturnBstr(settings().language_code, value);
}
HRESULT CPackager::put_LanguageCode(BSTR value) {
  return fw::StoreBstr(value, &settings().language_code);
}
HRESULT CPackager::get_ProfileDir(BSTR* value) {
  return fw::ReturnBstr(settings().profile_dir, value);
}
HRESULT CPackager::put_ProfileDir(BSTR value) {
  return fw::StoreBstr(value, &settings().profile_dir, common::DropTrailingBackslash);
}

// Returns the resolved count, not the stored setting: after 0 was put, the caller reads the number
// of threads that 0 leads to.
HRESULT CPackager::get_ThreadCount(LONG* value) {
  return fw::ReturnValue(
      static_cast<LONG>(package_format::EffectivePackThreads(settings().thread_count)), value);
}
HRESULT CPackager::put_ThreadCount(LONG value) {
  // Checked while still signed, since -1 cast to unsigned would be 4294967295. A rejected value
  // leaves the old setting in place.
  if (value < 0 || value > static_cast<LONG>(package_format::kMaxPackThreads)) return E_INVALIDARG;
  settings().thread_count = static_cast<unsigned>(value);
  return S_OK;
}

}  // namespace tarvik
