/*
 * Turns a client's COM calls into package runs: the setters fill one settings_ struct, and both
 * run methods hand it, with the event sender, to UnpackPackage. Properties and the sink must
 * therefore be set before the run that should see them, and they stay in force for later runs. The
 * outcome is kept in last_run_, from which the locked-files question is built until another run
 * replaces it.
 */
#include "package-handler/unpackager.h"

#include "common/file_paths.h"
#include "common/key_names.h"
#include "framework/bstr.h"
#include "framework/hresult.h"
#include "framework/strings.h"
#include "framework/variant.h"
#include "package-handler/locked_files_question.h"
#include "package-handler/resources/resource_ids.h"

namespace tarvik {

HRESULT CUnPackager::RunPackage(BSTR path, UINT message_id, bool test_only) {
  COM_METHOD_GUARD_BEGIN
  events_.Progress(fw::LoadResourceString(message_id), 0, 0);
  // A test run replaces the stored result too, so the question then shows the files that the test
  // found locked.
  last_run_ = UnpackPackage(settings_, &events_, fw::FromBstr(path), test_only);
  // Locked files or a failed registration give E_ACCESSDENIED even when ended_by is 0.
  return last_run_.Succeeded() ? S_OK : E_ACCESSDENIED;
  COM_METHOD_GUARD_END
}

HRESULT CUnPackager::UnPackageFile(BSTR path) { return RunPackage(path, IDS_UNPACKING, false); }

HRESULT CUnPackager::TestUnPackageFile(BSTR path) {
  return RunPackage(path, IDS_TEST_UNPACKING, true);
}

// The inner call needs its tarvik:: qualifier, since the unqualified name would find this method
// instead of the free function. Before the first run it gets an empty list and name.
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
    // An object without IKELDEvents still displaces the previous sink, which gets no more reports.
    events_.ClearSink();
  }
  return S_OK;
}

HRESULT CUnPackager::put_AppDir(BSTR value) {
  return fw::StoreBstr(value, &settings_.app_dir, common::DropTrailingBackslash);
}
HRESULT CUnPackager::put_ProfileDir(BSTR value) {
  return fw::StoreBstr(value, &settings_.profile_dir, common::DropTrailingBackslash);
}
HRESULT CUnPackager::put_UserDir(BSTR value) {
  return fw::StoreBstr(value, &settings_.user_dir, common::DropTrailingBackslash);
}
HRESULT CUnPackager::put_CanInstallCode(VARIANT_BOOL value) {
  // VARIANT_TRUE is -1, so a caller that passes 1 turns this off.
  settings_.can_install_code = fw::IsVariantTrue(value);
  return S_OK;
}
HRESULT CUnPackager::get_DeleteTempFiles(VARIANT_BOOL* value) {
  return fw::ReturnBool(delete_temp_files_, value);
}
HRESULT CUnPackager::put_DeleteTempFiles(VARIANT_BOOL value) {
  delete_temp_files_ = fw::IsVariantTrue(value);
  return S_OK;
}
HRESULT CUnPackager::put_ProductName(BSTR value) { return fw::StoreBstr(value, &product_name_); }
HRESULT CUnPackager::put_ProductKey(BSTR value) {
  return fw::StoreAcceptedBstr(value, &settings_.product_key, common::IsKeyNameOrEmpty);
}
HRESULT CUnPackager::get_InstallFlags(LONG* value) {
  return fw::ReturnValue(settings_.install_flags, value);
}
HRESULT CUnPackager::put_InstallFlags(LONG value) {
  // Stored unmasked; InstallRoot tests only the bit of value 2, so 3 selects HKEY_LOCAL_MACHINE
  // and 1 selects HKEY_CURRENT_USER.
  settings_.install_flags = value;
  return S_OK;
}
HRESULT CUnPackager::put_DeploymentSessionID(BSTR value) {
  return fw::StoreAcceptedBstr(value, &settings_.deployment_session_id, common::IsKeyNameOrEmpty);
}
HRESULT CUnPackager::get_GlobalAssemblyPath(BSTR* value) {
  return fw::ReturnBstr(settings_.global_assembly_path, value);
}
HRESULT CUnPackager::put_GlobalAssemblyPath(BSTR value) {
  return fw::StoreBstr(value, &settings_.global_assembly_path);
}
HRESULT CUnPackager::get_TraceFile(BSTR* value) {
  return fw::ReturnBstr(settings_.trace_file, value);
}
HRESULT CUnPackager::put_TraceFile(BSTR value) {
  return fw::StoreBstr(value, &settings_.trace_file);
}
HRESULT CUnPackager::get_LanguageCode(BSTR* value) {
  return fw::ReturnBstr(settings_.language_code, value);
}
HRESULT CUnPackager::put_LanguageCode(BSTR value) {
  return fw::StoreBstr(value, &settings_.language_code);
}

}  // namespace tarvik
