#include "unpackager.h"

#include "framework/bstr.h"
#include "framework/hresult.h"
#include "framework/strings.h"
#include "locked_files_question.h"
#include "resource_ids.h"

namespace tarvik {
namespace {

std::string WithoutTrailingBackslash(BSTR value) {
  std::string text = fw::FromBstr(value);
  if (!text.empty() && text.back() == '\\') text.pop_back();
  return text;
}

HRESULT ReturnBool(bool value, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace

HRESULT CUnPackager::RunPackage(BSTR path, UINT message_id, bool test_only) {
  COM_METHOD_GUARD_BEGIN
  events_.Progress(fw::LoadResourceString(message_id), 0, 0);
  last_run_ = UnpackPackage(settings_, &events_, fw::FromBstr(path), test_only);
  return last_run_.hr;
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::UnPackageFile(BSTR path) { return RunPackage(path, IDS_UNPACKING, false); }

HRESULT CUnPackager::TestUnPackageFile(BSTR path) {
  return RunPackage(path, IDS_TEST_UNPACKING, true);
}

HRESULT CUnPackager::ShowLockedFilesQuestion(LONG* button) {
  COM_METHOD_GUARD_BEGIN
  if (!button) return E_POINTER;
  *button = static_cast<LONG>(
      tarvik::ShowLockedFilesQuestion(last_run_.locked_files, last_run_.package_name));
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::SetEventsSink(IUnknown* sink) {
  if (!sink) return S_OK;
  fw::ComPtr<IKELDEvents> events;
  if (SUCCEEDED(sink->QueryInterface(IID_IKELDEvents, events.put_void()))) {
    events_.SetSink(std::move(events));
  } else {
    events_.ClearSink();
  }
  return S_OK;
}

HRESULT CUnPackager::put_AppDir(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  settings_.app_dir = WithoutTrailingBackslash(value);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::put_ProfileDir(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  settings_.profile_dir = WithoutTrailingBackslash(value);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::put_UserDir(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  settings_.user_dir = WithoutTrailingBackslash(value);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::put_CanInstallCode(VARIANT_BOOL value) {
  settings_.can_install_code = value == VARIANT_TRUE;
  return S_OK;
}

HRESULT CUnPackager::get_DeleteTempFiles(VARIANT_BOOL* value) {
  return ReturnBool(settings_.delete_temp_files, value);
}

HRESULT CUnPackager::put_DeleteTempFiles(VARIANT_BOOL value) {
  settings_.delete_temp_files = value == VARIANT_TRUE;
  return S_OK;
}

HRESULT CUnPackager::put_ProductName(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  product_name_ = fw::FromBstr(value);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::put_ProductKey(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  settings_.product_key = fw::FromBstr(value);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::get_InstallFlags(LONG* value) {
  if (!value) return E_POINTER;
  *value = settings_.install_flags;
  return S_OK;
}

HRESULT CUnPackager::put_InstallFlags(LONG value) {
  settings_.install_flags = value;
  return S_OK;
}

HRESULT CUnPackager::put_DeploymentSessionID(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  settings_.deployment_session_id = fw::FromBstr(value);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::get_GlobalAssemblyPath(BSTR* value) {
  COM_METHOD_GUARD_BEGIN
  return fw::ReturnBstr(settings_.global_assembly_path, value);
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::put_GlobalAssemblyPath(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  settings_.global_assembly_path = fw::FromBstr(value);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::get_TraceFile(BSTR* value) {
  COM_METHOD_GUARD_BEGIN
  return fw::ReturnBstr(settings_.trace_file, value);
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::put_TraceFile(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  settings_.trace_file = fw::FromBstr(value);
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::get_LanguageCode(BSTR* value) {
  COM_METHOD_GUARD_BEGIN
  return fw::ReturnBstr(settings_.language_code, value);
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::put_LanguageCode(BSTR value) {
  COM_METHOD_GUARD_BEGIN
  settings_.language_code = fw::FromBstr(value);
  return S_OK;
  COM_METHOD_GUARD_END
}

}  // namespace tarvik
