#include "unpack_run.h"

#include <cstdint>

#include "common/file_paths.h"
#include "common/file_removal.h"
#include "common/file_version.h"
#include "common/install_records.h"
#include "common/path_variables.h"
#include "common/profile_section_enum.h"
#include "common/version.h"
#include "directives.h"
#include "framework/bstr.h"
#include "framework/strings.h"
#include "manifest.h"
#include "package_file_io.h"
#include "resource_ids.h"
#include "self_registration.h"

namespace tarvik {
namespace {

using package_format::PackageEntry;
using package_format::PackageStatus;

// Replace types of files (see the manifest's ReplaceType).
constexpr int kReplaceIfNewer = 2;
constexpr int kReplaceIfNewerAndLater = 3;
constexpr int kReplaceIfLater = 4;
constexpr int kReplaceNever = 5;
constexpr int kNeverWrite = common::kReplaceTypeNeverWritten;
constexpr int kReplaceIfDifferent = 7;
constexpr int kReplaceIfDifferentAndTimeDiffers = 8;

constexpr long kProgressThrottleMinTotal = 20;

// Creates every missing directory above the file `path`. False, with the
// last error of the failing creation, when one cannot be made.
bool CreateDirectoriesOf(const std::string& path) {
  const size_t end = path.find_last_of("\\/");
  if (end == std::string::npos || end == 0) return true;
  // Past "\\server\share" of a UNC path, or past the first separator.
  size_t from = 0;
  if (path.compare(0, 2, "\\\\") == 0) {
    from = path.find_first_of("\\/", path.find_first_of("\\/", 2) + 1);
    if (from == std::string::npos || from >= end) return true;
  }
  for (size_t at = path.find_first_of("\\/", from + 1); at != std::string::npos && at <= end;
       at = path.find_first_of("\\/", at + 1)) {
    const std::string directory = path.substr(0, at);
    if (directory.empty() || directory.back() == ':' || common::IsDirectory(directory)) continue;
    if (!::CreateDirectoryA(directory.c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      if (common::IsDirectory(directory)) continue;
      ::SetLastError(error);
      return false;
    }
  }
  return true;
}

// The package path with its extension replaced by ".dpa".
std::string TemporaryManifestPath(const std::string& package_path) {
  const size_t dot = package_path.rfind('.');
  const size_t slash = package_path.rfind('\\');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return package_path + ".dpa";
  }
  return package_path.substr(0, dot) + ".dpa";
}

// An entry name is used as a path below its destination directory; it must
// not climb out of it, name a root or drive, or address a stream.
bool IsSafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '\\' || name.front() == '/') return false;
  if (name.find(':') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    // Windows drops trailing dots and blanks, so "..." and ". ." act as "..".
    if (part.size() >= 2 && part.find_first_not_of(". ") == std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

// False when the file at `path` could not be created: it is not ours then.
bool WriteManifestFile(const std::string& path, std::string_view manifest) {
  fw::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  ::WriteFile(file.get(), manifest.data(), static_cast<DWORD>(manifest.size()), &written, nullptr);
  return true;
}

// The trace file of a run, open for appending; also the log of the file
// removal routines while it is open.
class TraceFile {
 public:
  explicit TraceFile(const std::string& path) {
    if (path.empty()) return;
    file_.reset(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return;
    ::SetFilePointer(file_.get(), 0, nullptr, FILE_END);
    common::SetCurrentLog(file_.get());
  }
  ~TraceFile() {
    if (file_) common::SetCurrentLog(nullptr);
  }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

 private:
  fw::UniqueHandle file_;
};

// What one package entry is installed as.
struct FilePlan {
  std::string section;  // empty without a manifest
  std::string destination;
  std::string clsid;
  std::string component_version;
  InstallDefaults flags;
  bool register_module = false;
  bool register_clsid = false;
};

class Run {
 public:
  Run(const UnpackSettings& settings, UnpackEvents* events, bool test_only)
      : settings_(settings),
        events_(events),
        test_only_(test_only),
        install_root_(InstallRoot(settings.install_flags)) {
    paths_.AppDir = settings.app_dir;
    paths_.UserDir = settings.user_dir;
    paths_.ProfileDir = settings.profile_dir;
    paths_.LanguageCode = settings.language_code;
  }

  UnpackResult Execute(const std::string& package_path);

 private:
  HRESULT Unpack(const std::string& package_path);
  void InstallEntries();
  // Manifest mode: the plan of entry `index` from the next file section,
  // running the directive sections before it. False when no section is left
  // for the entry.
  bool PlanFromManifest(size_t index, FilePlan* plan);
  FilePlan PlanFromFlags(const PackageEntry& entry) const;
  void RunDirectives(const std::string& section, const InstallDefaults& flags);
  // False when the run must end (a destination directory cannot be made).
  bool InstallEntry(size_t index, const FilePlan& plan);
  bool ShouldWrite(const FilePlan& plan, const PackageEntry& entry) const;
  void AfterPresent(size_t index, const FilePlan& plan);

  void Progress(UINT id, long position, long total) {
    events_->Progress(fw::LoadResourceString(id), position, total);
  }
  std::string Expanded(std::string text) const {
    common::ExpandPathVariables(paths_, &text);
    return text;
  }
  long EntryCount() const { return static_cast<long>(package_.reader().entry_count()); }

  const UnpackSettings& settings_;
  UnpackEvents* events_;
  const bool test_only_;
  const HKEY install_root_;
  common::PathVariableContext paths_;
  UnpackResult result_;
  PackageFileReader package_;

  // Manifest mode.
  std::unique_ptr<ManifestReader> manifest_;
  std::unique_ptr<common::CProfileSectionEnum> sections_;
  InstallDefaults defaults_;
  std::string wildcard_section_;  // set once a wildcard section is in effect

  bool registration_failed_ = false;
};

UnpackResult Run::Execute(const std::string& package_path) {
  Progress(IDS_RUN_STARTING, 0, 0);
  result_.package_name = common::FileNamePart(package_path);
  result_.hr = Unpack(package_path);
  return std::move(result_);
}

HRESULT Run::Unpack(const std::string& package_path) {
  const std::string manifest_path = TemporaryManifestPath(package_path);
  const TraceFile trace(Expanded(settings_.trace_file));
  if (!CreateDirectoriesOf(package_path)) {
    events_->Status(IDS_DIRECTORY_NOT_CREATED, package_path, ::GetLastError());
    return S_FALSE;
  }
  Progress(IDS_OPENING_PACKAGE, 0, 0);
  const PackageStatus status = package_.Open(package_path);
  if (status == PackageStatus::kCannotOpen || status == PackageStatus::kCannotMap) {
    events_->Status(static_cast<UINT>(status), package_path, ::GetLastError());
    return E_ACCESSDENIED;
  }

  HRESULT hr = S_OK;
  bool wrote_manifest = false;
  const package_format::PackageReader& reader = package_.reader();
  if (status == PackageStatus::kBadVersion) {
    events_->Status(IDS_BAD_VERSION, package_path, kNoSystemText);
  } else {
    bool trusted = true;
    for (size_t i = 0; i < reader.entry_count() && trusted; ++i) {
      trusted = IsSafeEntryName(reader.entry(i).Name);
    }
    if (!trusted) {
      events_->Status(IDS_UNSAFE_ENTRY_NAME, package_path, kNoSystemText);
      hr = E_ACCESSDENIED;
    } else {
      if (!reader.manifest().empty()) {
        // Manifest mode even when the file cannot be written: the sections
        // are then read from whatever stands at that path.
        wrote_manifest = WriteManifestFile(manifest_path, reader.manifest());
        manifest_ = std::make_unique<ManifestReader>(manifest_path, settings_.global_assembly_path);
        sections_ = std::make_unique<common::CProfileSectionEnum>(manifest_path);
        defaults_ = manifest_->ReadInstallDefaults(settings_.install_flags);
      }
      InstallEntries();
      if (!result_.locked_files.empty() || registration_failed_) hr = E_ACCESSDENIED;
    }
  }
  package_ = PackageFileReader();
  if (settings_.delete_temp_files && wrote_manifest) ::DeleteFileA(manifest_path.c_str());
  Progress(IDS_RUN_FINISHED, 100, 100);
  return hr;
}

void Run::InstallEntries() {
  const package_format::PackageReader& reader = package_.reader();
  for (size_t i = 0;; ++i) {
    FilePlan plan;
    if (manifest_) {
      if (!PlanFromManifest(i, &plan)) return;
    } else {
      if (i >= reader.entry_count()) return;
      plan = PlanFromFlags(reader.entry(i));
    }
    if (!InstallEntry(i, plan)) return;
  }
}

bool Run::PlanFromManifest(size_t index, FilePlan* plan) {
  const package_format::PackageReader& reader = package_.reader();
  for (;;) {
    std::string section = wildcard_section_;
    if (section.empty()) section = sections_->GetNextSectionName();
    if (section.empty()) return false;
    events_->Progress(section, static_cast<long>(index), EntryCount());
    const InstallDefaults flags = manifest_->ReadSectionFlags(section, defaults_);
    const std::string dest_dir = manifest_->ReadString(section, kKeyDestDir);
    if (dest_dir.empty()) {
      if (!test_only_) RunDirectives(section, flags);
      continue;
    }
    if (index >= reader.entry_count()) return false;
    const PackageEntry& entry = reader.entry(index);
    std::string file_name = manifest_->ReadString(section, kKeyFileName);
    if (IsWildcardFileName(file_name)) {
      wildcard_section_ = section;
      file_name = std::string(entry.Name);
    }
    plan->section = section;
    plan->flags = flags;
    plan->destination = Expanded(dest_dir + "\\" + file_name);
    plan->register_module = manifest_->ReadInt(section, kKeyRegisterModule, 0) != 0;
    plan->clsid = manifest_->ReadString(section, kKeyClsid);
    plan->register_clsid = manifest_->ReadInt(section, kKeyRegisterClsid, 0) != 0;
    plan->component_version = manifest_->ReadString(section, kKeyComponentVersion);
    if (plan->component_version.empty()) {
      plan->component_version = common::FormatVersion(entry.FileVersionMS, entry.FileVersionLS);
      if (plan->component_version.empty() || plan->component_version[0] == '0') {
        plan->component_version = manifest_->PackageComponentVersion(section);
      }
    }
    if (!flags.data && !settings_.can_install_code) plan->flags.replace_type = kNeverWrite;
    return true;
  }
}

FilePlan Run::PlanFromFlags(const PackageEntry& entry) const {
  FilePlan plan;
  std::string directory = settings_.app_dir;
  if (entry.Flags & package_format::DPF_FLAG_SYSTEMDIR) {
    char system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryA(system, MAX_PATH);
    directory.assign(system, length < MAX_PATH ? length : 0);
  }
  plan.destination = directory + "\\" + std::string(entry.Name);
  plan.register_module = (entry.Flags & package_format::DPF_FLAG_SELFREGISTER) != 0;
  plan.component_version = common::FormatVersion(entry.FileVersionMS, entry.FileVersionLS);
  // plan.flags keeps the defaults of a manifest without an Install section.
  return plan;
}

void Run::RunDirectives(const std::string& section, const InstallDefaults& flags) {
  DirectiveContext context;
  context.paths = paths_;
  context.product_key = settings_.product_key;
  context.deployment_session_id = settings_.deployment_session_id;
  context.install_root = install_root_;
  const std::string file = manifest_->SourceOf(section);
  const bool code_allowed = flags.data || settings_.can_install_code;
  const auto present = [&](const char* key) { return !manifest_->ReadString(section, key).empty(); };
  if (present(kKeyRegRoot) && code_allowed) ApplyRegistryDirective(context, section, file);
  if (present(kKeyCreateDirectory) && code_allowed) ApplyDirectoryDirective(context, section, file);
  if (present(kKeyCreateShortcut)) ApplyShortcutDirective(context, section, file);
  if (present(kKeyRegisterActiveDocument)) ApplyActiveDocumentDirective(context, section, file);
  if (present(kKeyRegisterFileType) && code_allowed) ApplyFileTypeDirective(context, section, file);
}

bool Run::ShouldWrite(const FilePlan& plan, const PackageEntry& entry) const {
  const int type = plan.flags.replace_type;
  if (type == kNeverWrite) return false;
  if (!common::PathExists(plan.destination)) return true;
  if (type == kReplaceNever) return false;
  if (type == kReplaceIfNewer || type == kReplaceIfNewerAndLater || type == kReplaceIfDifferent ||
      type == kReplaceIfDifferentAndTimeDiffers) {
    std::string existing;
    common::GetFileVersionString(plan.destination, &existing);
    const int order = common::CompareVersions(plan.component_version, existing,
                                              common::EmptyVersionRule::kOlderThanAny);
    if (type == kReplaceIfDifferent || type == kReplaceIfDifferentAndTimeDiffers) {
      if (order == 0) return false;
    } else if (order <= 0) {
      return false;
    }
  }
  if (type == kReplaceIfNewerAndLater || type == kReplaceIfLater ||
      type == kReplaceIfDifferentAndTimeDiffers) {
    const fw::UniqueHandle existing = OpenForReading(plan.destination);
    FILETIME written = {};
    if (existing && ::GetFileTime(existing.get(), nullptr, nullptr, &written)) {
      const uint64_t on_disk = FromFiletime(written);
      if (type == kReplaceIfDifferentAndTimeDiffers) return entry.LastWriteTime != on_disk;
      return entry.LastWriteTime > on_disk;
    }
  }
  return true;
}

bool Run::InstallEntry(size_t index, const FilePlan& plan) {
  const PackageEntry& entry = package_.reader().entry(index);
  if (!CreateDirectoriesOf(plan.destination) && !plan.flags.fail_silently) {
    events_->Status(IDS_DIRECTORY_NOT_CREATED, plan.destination, ::GetLastError());
    return false;
  }
  const bool write = ShouldWrite(plan, entry);
  common::RemoveFileFromPendingFileOperations(plan.destination);
  bool present = !write;
  if (write) {
    const bool existed = common::PathExists(plan.destination);
    fw::UniqueHandle file(::CreateFileA(plan.destination.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, test_only_ ? OPEN_ALWAYS : CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      common::WriteLogLine("File: %s, is locked. bTestOnly: %ld\r\n", plan.destination.c_str(),
                           static_cast<long>(test_only_ ? 1 : 0));
      if (!plan.flags.fail_silently) result_.locked_files.push_back(plan.destination);
    } else if (test_only_) {
      file.reset();
      if (!existed) ::DeleteFileA(plan.destination.c_str());
    } else {
      events_->Progress(fw::FormatResourceString(IDS_INSTALLING_FILE, {std::string(entry.Name)}),
                        static_cast<long>(index), EntryCount());
      const ExtractResult extracted =
          ExtractEntry(file.get(), entry, package_.content(index));
      if (entry.PackedSize != 0) {
        common::WriteLogLine(
            "File: %s, File handle: %x CreateFileMapping handle: %x, size: %ld\r\n",
            plan.destination.c_str(), static_cast<unsigned>(reinterpret_cast<uintptr_t>(file.get())),
            static_cast<unsigned>(extracted.mapping_handle), static_cast<long>(extracted.reserved));
        common::WriteLogLine("\tPackaged Bytes: %ld, Wrote to disk: %ld\r\n\r\n",
                             static_cast<long>(entry.PackedSize),
                             static_cast<long>(extracted.written));
      }
      present = true;
    }
  }
  if (present) AfterPresent(index, plan);
  return true;
}

void Run::AfterPresent(size_t index, const FilePlan& plan) {
  const bool writes = plan.flags.replace_type != kNeverWrite;
  if (plan.register_module && writes) {
    const PackageEntry& entry = package_.reader().entry(index);
    events_->Progress(fw::FormatResourceString(IDS_INSTALLING_FILE, {std::string(entry.Name)}),
                      static_cast<long>(index), EntryCount());
    if (!RegisterModuleFile(plan.destination, install_root_)) {
      events_->Status(IDS_NOT_REGISTERED, plan.destination, ::GetLastError());
      registration_failed_ = true;
    }
  }
  if (plan.register_clsid && writes) RegisterClassServer(plan.clsid, plan.destination, install_root_);
  if (plan.flags.can_register_existence) {
    common::RecordInstalledFile(settings_.product_key, plan.clsid, plan.section, plan.destination,
                                plan.register_module, plan.flags.per_user != 0,
                                plan.component_version, plan.flags.replace_type,
                                Expanded(plan.section));
  }
}

}  // namespace

HKEY InstallRoot(int install_flags) {
  return (install_flags & kInstallFlagAllUsers) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

void UnpackEvents::Progress(const std::string& message, long position, long total) {
  if (!sink_) return;
  if (total == last_total_ && position > last_position_ && total >= kProgressThrottleMinTotal &&
      position - last_position_ < total / 10) {
    return;
  }
  const fw::UniqueBstr text = fw::ToBstr(message);
  sink_->Progress(KELD_PROGRESS_UNPACKAGE, text.get(), position, total);
  last_position_ = position;
  last_total_ = total;
}

void UnpackEvents::Status(UINT id, const std::string& path, DWORD system_error) {
  if (!sink_) return;
  std::string message = fw::FormatResourceString(id, {path});
  if (system_error != kNoSystemText) {
    std::string system_text;
    if (system_error < 5000 || system_error > 5999) system_text = fw::SystemErrorText(system_error);
    if (system_text.empty()) system_text = "<Unknown Error>";
    message += "\n\n" + fw::FormatResourceString(IDS_SYSTEM_TEXT, {system_text});
  }
  sink_->put_StatusCode(static_cast<LONG>(id));
  const fw::UniqueBstr text = fw::ToBstr(message);
  sink_->put_StatusText(text.get());
}

UnpackResult UnpackPackage(const UnpackSettings& settings, UnpackEvents* events,
                           const std::string& package_path, bool test_only) {
  return Run(settings, events, test_only).Execute(package_path);
}

}  // namespace tarvik
