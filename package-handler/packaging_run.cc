#include "package-handler/packaging_run.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/profile_section_enum.h"
#include "framework/strings.h"
#include "framework/unique_resource.h"
#include "package-handler/format/package_file.h"
#include "package-handler/manifest.h"
#include "package-handler/package_file_io.h"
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

common::PathVariableContext PackagingRun::Context() const {
  common::PathVariableContext context;
  context.AppDir = settings_.app_dir;
  context.UserDir = settings_.user_dir;
  context.ProfileDir = settings_.profile_dir;
  context.LanguageCode = settings_.language_code;
  return context;
}

std::string PackagingRun::Expanded(std::string text) const {
  common::ExpandPathVariables(Context(), &text);
  return text;
}

void PackagingRun::ReportError(const std::string& text) {
  last_error_text_ = text;
  last_error_number_ = 1;
  if (callbacks_.error) callbacks_.error(text);
}

bool PackagingRun::ProgressDue() {
  if (settings_.silent || !callbacks_.progress) return false;
  const ULONGLONG now = ::GetTickCount64();
  if (last_progress_tick_ != 0 && now - last_progress_tick_ < kProgressIntervalMs) return false;
  last_progress_tick_ = now;
  return true;
}

void PackagingRun::AddFolder(const std::string& folder, const std::string& subdirectory,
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

HRESULT PackagingRun::AddPath(const std::string& path, uint32_t install_flags) {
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
    std::string name = ReadProfileString(current_manifest_, kSectionPackaging, kKeyOutputFileName);
    if (name.empty()) name = current_manifest_;
    output = Trimmed(settings_.output_dir) + "\\" + Trimmed(LastComponent(name));
    if (EndsWithNoCase(output, ".dpa")) output.erase(output.rfind('.'));
    if (!EndsWithNoCase(output, ".dpf")) output += ".dpf";
    *expand_manifest = ReadProfileInt(current_manifest_, kSectionPackaging, kKeyExpandAll, 0) != 0;
  }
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
    request.manifest = ReadWholeFile(current_manifest_);
    // An over-long text is left as read, so that the writer refuses it: its
    // expansion could shrink a cut text below the limit.
    if (expand_manifest && request.manifest.size() <= package_format::kMaxManifestSize) {
      request.manifest = Expanded(std::move(request.manifest));
    }
  }
  request.progress = [this](const PackageItem& item, size_t index, size_t count) {
    if (!ProgressDue()) return;
    callbacks_.progress(fw::FormatResourceString(IDS_PACKAGING_FILE, {item.source_path}),
                        static_cast<int>(index), static_cast<int>(count));
  };
  request.error = [this, &request](UINT message_id) {
    ReportError(fw::FormatResourceString(message_id, {request.output_path}));
  };
  return WritePackageFile(request);
}

std::vector<std::string> PackagingRun::ManifestsOf(const std::string& path) {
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

std::string PackagingRun::GlobalAssemblyFor(const std::string& manifest) const {
  if (!settings_.global_assembly_path.empty()) return settings_.global_assembly_path;
  const std::string name =
      global_assembly_name_.empty() ? std::string(kDefaultGlobalAssembly) : global_assembly_name_;
  // NOTE: a bare file name would make the profile functions search the
  // Windows folder, so a manifest without a folder has no neighbour.
  const std::string directory = DirectoryOf(manifest);
  if (!directory.empty() && FileExists(directory + "\\" + name)) return directory + "\\" + name;
  return settings_.app_dir.empty() ? std::string() : settings_.app_dir + "\\" + name;
}

bool PackagingRun::CollectManifestFiles() {
  const ManifestReader reader(current_manifest_, GlobalAssemblyFor(current_manifest_));
  common::CProfileSectionEnum sections(current_manifest_);
  for (std::string section = sections.GetNextSectionName(); !section.empty();
       section = sections.GetNextSectionName()) {
    if (ProgressDue()) callbacks_.progress(fw::LoadResourceString(IDS_PACKAGING_SECTION), 0, 0);
    const std::string directory = reader.PackagerSourceDir(section);
    if (directory.empty()) continue;
    const std::string file_name = reader.ReadString(section, kKeyFileName);
    if (file_name.empty()) break;
    if (FAILED(AddPath(Expanded(directory + "\\" + file_name), 0)) && settings_.silent) {
      return false;
    }
  }
  return true;
}

HRESULT PackagingRun::PackageFromManifests(const std::string& path) {
  HRESULT result = S_OK;
  for (const std::string& manifest : ManifestsOf(path)) {
    current_manifest_ = manifest;
    files_.clear();
    if (!CollectManifestFiles()) return E_INVALIDARG;
    const HRESULT hr = WritePackage();
    if (SUCCEEDED(result)) result = hr;
  }
  return result;
}

}  // namespace tarvik
