#include "package-handler/packager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/file_paths.h"
#include "common/profile_section_enum.h"
#include "framework/bstr.h"
#include "framework/hresult.h"
#include "framework/message_box.h"
#include "framework/strings.h"
#include "framework/unique_resource.h"
#include "framework/variant.h"
#include "package-handler/manifest.h"
#include "resource_ids.h"

namespace tarvik {
namespace {

constexpr char kListSectionGlobalAssembly[] = "GlobalAssembly";
constexpr char kListKeyFilename[] = "Filename";
constexpr char kListKeyPath[] = "Path";

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t length = strlen(suffix);
  return text.size() >= length &&
         ::lstrcmpiA(text.c_str() + text.size() - length, suffix) == 0;
}

std::string Trimmed(const std::string& text) {
  const char* const blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The part before the last backslash; "" when there is none.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The whole file, or "" when it cannot be read.
std::string ReadWholeFile(const std::string& path) {
  const fw::UniqueHandle file = OpenForReading(path);
  std::string text;
  LARGE_INTEGER size;
  if (!file || !::GetFileSizeEx(file.get(), &size)) return text;
  // Anything past the format's limit is refused by the writer.
  const DWORD wanted = static_cast<DWORD>(
      std::min<LONGLONG>(size.QuadPart, package_format::kMaxManifestSize + 1));
  text.resize(wanted);
  DWORD read = 0;
  if (wanted && !::ReadFile(file.get(), text.data(), wanted, &read, nullptr)) read = 0;
  text.resize(read);
  return text;
}

}  // namespace

CPackager::~CPackager() { CloseProgress(); }

common::PathVariableContext CPackager::Context() const {
  common::PathVariableContext context;
  context.AppDir = app_dir_;
  context.UserDir = user_dir_;
  context.ProfileDir = profile_dir_;
  context.LanguageCode = language_code_;
  return context;
}

std::string CPackager::Expanded(std::string text) const {
  common::ExpandPathVariables(Context(), &text);
  return text;
}

void CPackager::ReportPackagerError(const std::string& text) {
  last_error_text_ = text;
  last_error_number_ = 1;
  if (silent_) return;
  if (progress_) progress_->Hide();
  fw::ShowMessageBox(nullptr, text, kPackagerCaption, MB_OK);
  if (progress_) progress_->Show();
}

void CPackager::ReportPackagerProgress(const std::string& text, int position, int total) {
  if (progress_) progress_->Update(text, position, total);
}

void CPackager::AddFolder(const std::string& folder, const std::string& subdirectory,
                          uint32_t flags, bool recursive) {
  const std::string base = folder.empty() ? std::string() : folder + "\\";
  WIN32_FIND_DATAA found;
  fw::UniqueFind find(::FindFirstFileA((base + "*").c_str(), &found));
  if (!find) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (recursive) {
        AddFolder(base + name, subdirectory.empty() ? name : subdirectory + "\\" + name, flags,
                  true);
      }
      continue;
    }
    files_.push_back({base + name, subdirectory, flags});
  } while (::FindNextFileA(find.get(), &found));
}

HRESULT CPackager::AddPath(const std::string& path, uint32_t install_flags) {
  if (EndsWithNoCase(path, "*.*")) {
    AddFolder(DirectoryOf(path), std::string(), install_flags, true);
    return S_OK;
  }
  if (!path.empty() && path.back() == '*') {
    AddFolder(DirectoryOf(path), std::string(), install_flags, false);
    return S_OK;
  }
  if (!OpenForReading(path)) {
    const DWORD error = ::GetLastError();
    ReportPackagerError(
        fw::FormatResourceString(IDS_FILE_TO_ADD_NOT_OPENED, {path, current_manifest_}) + ": " +
        fw::SystemErrorText(error));
    return E_INVALIDARG;
  }
  files_.push_back({path, std::string(), install_flags});
  return S_OK;
}

std::string CPackager::OutputPath(bool* expand_manifest) const {
  std::string output = output_dir_;
  *expand_manifest = false;
  if (!current_manifest_.empty()) {
    std::string name = ReadProfileString(current_manifest_, kSectionPackaging, kKeyOutputFileName);
    if (name.empty()) name = current_manifest_;
    output = Trimmed(output_dir_) + "\\" + Trimmed(LastComponent(name));
    if (EndsWithNoCase(output, ".dpa")) output.erase(output.rfind('.'));
    if (!EndsWithNoCase(output, ".dpf")) output += ".dpf";
    *expand_manifest = ReadProfileInt(current_manifest_, kSectionPackaging, kKeyExpandAll, 0) != 0;
  }
  if (!output_dir_and_file_name_.empty()) output = output_dir_and_file_name_;
  return Expanded(output);
}

HRESULT CPackager::WritePackage() {
  PackageWriteRequest request;
  bool expand_manifest = false;
  request.output_path = OutputPath(&expand_manifest);
  request.files = files_;
  if (!current_manifest_.empty()) {
    request.manifest = ReadWholeFile(current_manifest_);
    // An over-long text is left as read, so that the writer refuses it: its
    // expansion could shrink a cut text below the limit.
    if (expand_manifest && request.manifest.size() <= package_format::kMaxManifestSize) {
      request.manifest = Expanded(std::move(request.manifest));
    }
  }
  request.progress = [this](const PackageItem& item, size_t index, size_t count) {
    ReportPackagerProgress(fw::FormatResourceString(IDS_PACKAGING_FILE, {item.source_path}),
                           static_cast<int>(index), static_cast<int>(count));
  };
  request.error = [this, &request](UINT message_id) {
    ReportPackagerError(fw::FormatResourceString(message_id, {request.output_path}));
  };
  return WritePackageFile(request);
}

std::vector<std::string> CPackager::ManifestsOf(const std::string& path) {
  if (!EndsWithNoCase(path, ".dal")) return {path};
  global_assembly_name_ = ReadProfileString(path, kListSectionGlobalAssembly, kListKeyFilename);
  const std::string list_directory = DirectoryOf(path);
  std::vector<std::string> manifests;
  common::CProfileSectionEnum sections(path);
  for (std::string section = sections.GetNextSectionName(); !section.empty();
       section = sections.GetNextSectionName()) {
    std::string manifest = ReadProfileString(path, section, kListKeyPath);
    if (manifest.empty()) continue;
    if (manifest.find('\\') == std::string::npos && !list_directory.empty()) {
      manifest = list_directory + "\\" + manifest;
    }
    manifests.push_back(manifest);
  }
  return manifests;
}

std::string CPackager::GlobalAssemblyFor(const std::string& manifest) const {
  if (!global_assembly_path_.empty()) return global_assembly_path_;
  const std::string name =
      global_assembly_name_.empty() ? std::string(kDefaultGlobalAssembly) : global_assembly_name_;
  // NOTE: a bare file name would make the profile functions search the
  // Windows folder, so a manifest without a folder has no neighbour.
  const std::string directory = DirectoryOf(manifest);
  if (!directory.empty() && FileExists(directory + "\\" + name)) return directory + "\\" + name;
  return app_dir_.empty() ? std::string() : app_dir_ + "\\" + name;
}

bool CPackager::CollectManifestFiles() {
  const ManifestReader reader(current_manifest_, GlobalAssemblyFor(current_manifest_));
  const std::string reading = fw::LoadResourceString(IDS_PACKAGING_SECTION);
  common::CProfileSectionEnum sections(current_manifest_);
  for (std::string section = sections.GetNextSectionName(); !section.empty();
       section = sections.GetNextSectionName()) {
    ReportPackagerProgress(reading, 0, 0);
    const std::string directory = reader.PackagerSourceDir(section);
    if (directory.empty()) continue;
    const std::string file_name = reader.ReadString(section, kKeyFileName);
    if (file_name.empty()) break;
    if (FAILED(AddPath(Expanded(directory + "\\" + file_name), 0)) && silent_) return false;
  }
  return true;
}

void CPackager::PackageFromManifests(const std::string& path) {
  const std::vector<std::string> manifests = ManifestsOf(path);
  CloseProgress();
  progress_ = std::make_unique<CPackagingProgressThread>();
  if (!progress_->Start()) {
    progress_.reset();
  } else if (!silent_) {
    while (!progress_->WindowReadyOrGone()) ::Sleep(500);
  }
  for (const std::string& manifest : manifests) {
    current_manifest_ = manifest;
    files_.clear();
    if (!CollectManifestFiles()) break;
    WritePackage();
  }
  CloseProgress();
}

void CPackager::CloseProgress() {
  if (!progress_) return;
  progress_->Close(kProgressCloseTimeoutMs);
  progress_.reset();
}

// IPackager.

HRESULT CPackager::AddFile(BSTR FilePath, LONG nInstallFlags) {
  COM_METHOD_GUARD_BEGIN
  return AddPath(fw::FromBstr(FilePath), static_cast<uint32_t>(nInstallFlags));
  COM_METHOD_GUARD_END
}

HRESULT CPackager::DoPackaging() {
  COM_METHOD_GUARD_BEGIN
  return WritePackage();
  COM_METHOD_GUARD_END
}

HRESULT CPackager::DoPackagingFromDPA(BSTR INFPath) {
  COM_METHOD_GUARD_BEGIN
  PackageFromManifests(fw::FromBstr(INFPath));
  return S_OK;
  COM_METHOD_GUARD_END
}

HRESULT CPackager::ResetFileList() {
  files_.clear();
  return S_OK;
}

HRESULT CPackager::get_SilentOperation(VARIANT_BOOL* value) {
  return fw::ReturnBool(silent_, value);
}

HRESULT CPackager::put_SilentOperation(VARIANT_BOOL value) {
  silent_ = fw::IsVariantTrue(value);
  return S_OK;
}

HRESULT CPackager::get_LastErrorNumber(LONG* value) {
  return fw::ReturnValue(last_error_number_, value);
}

HRESULT CPackager::get_LastErrorText(BSTR* value) { return fw::ReturnBstr(last_error_text_, value); }
HRESULT CPackager::get_AppDir(BSTR* value) { return fw::ReturnBstr(app_dir_, value); }
HRESULT CPackager::put_AppDir(BSTR value) {
  return fw::StoreBstr(value, &app_dir_, common::DropTrailingBackslash);
}
HRESULT CPackager::get_OutputDir(BSTR* value) { return fw::ReturnBstr(output_dir_, value); }
HRESULT CPackager::put_OutputDir(BSTR value) {
  return fw::StoreBstr(value, &output_dir_, common::DropTrailingBackslash);
}
HRESULT CPackager::get_OutputDirAndFileName(BSTR* value) {
  return fw::ReturnBstr(output_dir_and_file_name_, value);
}
HRESULT CPackager::put_OutputDirAndFileName(BSTR value) {
  return fw::StoreBstr(value, &output_dir_and_file_name_);
}
HRESULT CPackager::get_UserDir(BSTR* value) { return fw::ReturnBstr(user_dir_, value); }
HRESULT CPackager::put_UserDir(BSTR value) {
  return fw::StoreBstr(value, &user_dir_, common::DropTrailingBackslash);
}
HRESULT CPackager::get_GlobalAssemblyPath(BSTR* value) {
  return fw::ReturnBstr(global_assembly_path_, value);
}
HRESULT CPackager::put_GlobalAssemblyPath(BSTR value) {
  return fw::StoreBstr(value, &global_assembly_path_);
}
HRESULT CPackager::get_LanguageCode(BSTR* value) { return fw::ReturnBstr(language_code_, value); }
HRESULT CPackager::put_LanguageCode(BSTR value) { return fw::StoreBstr(value, &language_code_); }
HRESULT CPackager::get_ProfileDir(BSTR* value) { return fw::ReturnBstr(profile_dir_, value); }
HRESULT CPackager::put_ProfileDir(BSTR value) {
  return fw::StoreBstr(value, &profile_dir_, common::DropTrailingBackslash);
}

}  // namespace tarvik
