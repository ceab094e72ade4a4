// UnPackager: installs one package file on the client (see unpack_run.h),
// with its settings as properties and a progress sink.
#pragma once

#include <string>
#include <vector>

#include "framework/com_object.h"
#include "package-handler/unpack_run.h"
#include "tarvik.h"

namespace tarvik {

class CUnPackager : public fw::ComObject<CUnPackager, IUnPackager> {
 public:
  // S_OK when the run succeeded (see UnpackResult::Succeeded), otherwise
  // E_ACCESSDENIED; the sink has been told why.
  HRESULT STDMETHODCALLTYPE UnPackageFile(BSTR path) override;
  HRESULT STDMETHODCALLTYPE TestUnPackageFile(BSTR path) override;
  // The button (IDOK, IDCANCEL) that closed the question about the last
  // run's locked files.
  HRESULT STDMETHODCALLTYPE ShowLockedFilesQuestion(LONG* button) override;
  // Keeps `sink`'s IKELDEvents; a null or unsuitable sink leaves none
  // (null: the current one stays). Always S_OK.
  HRESULT STDMETHODCALLTYPE SetEventsSink(IUnknown* sink) override;

  // The three directories drop one trailing backslash.
  HRESULT STDMETHODCALLTYPE put_AppDir(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_ProfileDir(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_UserDir(BSTR value) override;
  // True exactly for VARIANT_TRUE.
  HRESULT STDMETHODCALLTYPE put_CanInstallCode(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_DeleteTempFiles(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_DeleteTempFiles(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_ProductName(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_ProductKey(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_InstallFlags(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_InstallFlags(LONG value) override;
  HRESULT STDMETHODCALLTYPE put_DeploymentSessionID(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_GlobalAssemblyPath(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_GlobalAssemblyPath(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TraceFile(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TraceFile(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_LanguageCode(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_LanguageCode(BSTR value) override;

 private:
  HRESULT RunPackage(BSTR path, UINT message_id, bool test_only);

  UnpackSettings settings_;
  UnpackEvents events_;
  std::string product_name_;  // kept, not used by the run
  // Kept; a run leaves no temporary file behind for it to delete.
  bool delete_temp_files_ = true;
  UnpackResult last_run_;
};

}  // namespace tarvik
