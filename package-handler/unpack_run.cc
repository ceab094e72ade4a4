#include "package-handler/unpack_run.h"

#include <algorithm>
#include <cstdint>

#include "common/file_paths.h"
#include "common/file_version.h"
#include "common/install_records.h"
#include "common/log_file.h"
#include "common/path_variables.h"
#include "common/pending_deletion_list.h"
#include "common/version.h"
#include "framework/bstr.h"
#include "framework/status_text.h"
#include "framework/strings.h"
#include "package-handler/directives.h"
#include "package-handler/format/destinations.h"
#include "package-handler/format/entry_names.h"
#include "package-handler/manifest.h"
#include "package-handler/package_file_io.h"
#include "package-handler/resources/resource_ids.h"
#include "package-handler/self_registration.h"
#include "package-handler/startup_folders.h"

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

// Creates every missing directory above the file `path`, appending each one
// made to `created` when given. False, with the last error of the failing
// creation, when one cannot be made.
bool CreateDirectoriesOf(const std::string& path, std::vector<std::string>* created = nullptr) {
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
    if (created) created->push_back(directory);
  }
  return true;
}

size_t Depth(const std::string& path) { return std::count(path.begin(), path.end(), '\\'); }

// The part of `path` before its last separator.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

// True when a folder of `relative` (a file's path below `base`) is a reparse
// point (a link or junction) that writing would go through.
bool FolderLinkBelow(const std::string& base, const std::string& relative) {
  std::string path = base;
  for (size_t start = 0;;) {
    const size_t end = relative.find_first_of("\\/", start);
    if (end == std::string::npos) return false;
    path += '\\';
    path.append(relative, start, end - start);
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;  // nothing below exists yet
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    start = end + 1;
  }
}

// What one package entry is installed as.
struct FilePlan {
  std::string section;  // empty without a manifest
  std::string directory;  // the destination folder, expanded
  std::string relative;   // the file's path below `directory`
  std::string destination;
  std::string clsid;
  std::string component_version;
  InstallDefaults flags;
  bool register_module = false;
  bool register_clsid = false;
  // The destination rules accept `directory` and, unless it is an entry's
  // own name, `relative`.
  bool safe_destination = false;
};

// A folder that a real run made, recorded when its entries are.
struct CreatedFolder {
  std::string path;
  bool per_user = false;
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
  void Unpack();
  // Plans every entry without running a directive or reporting progress;
  // ends the run at the first destination that the rules refuse, before
  // anything was installed.
  bool DestinationsAreSafe();
  void InstallEntries();
  // The plan of entry `index`; false when the entries are done.
  bool NextPlan(size_t index, FilePlan* plan);
  // Manifest mode: the plan of entry `index` from the next file section,
  // running the directive sections before it. False when no section is left
  // for the entry.
  bool PlanFromManifest(size_t index, FilePlan* plan);
  FilePlan PlanFromFlags(const PackageEntry& entry) const;
  // What code rights take from a plan: no registration without them, and a
  // file for a Startup folder is never written.
  void LimitToCodeRights(FilePlan* plan) const;
  void RunDirectives(const std::string& section, const InstallDefaults& flags);
  // False when the run must end.
  bool InstallEntry(size_t index, const FilePlan& plan);
  enum class Outcome { kPresent, kNotPresent, kEnded };
  Outcome WriteEntry(size_t index, const FilePlan& plan, bool exists);
  void CheckDestination(const FilePlan& plan, bool exists);
  void Locked(const FilePlan& plan);
  // Reports status `id` and ends the run; always false.
  bool End(UINT id, const std::string& path, long system_error);
  bool ShouldWrite(const FilePlan& plan, const PackageEntry& entry, bool exists) const;
  // `written`: this run wrote the file; otherwise it was there already.
  void AfterPresent(size_t index, const FilePlan& plan, bool written);
  void Record(const FilePlan& plan, bool written) const;
  // Directories records of the folders made, deepest first, so that each
  // goes only once it is empty.
  void RecordCreatedFolders() const;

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
  std::string package_path_;
  PackageFileReader package_;

  // Manifest mode.
  std::unique_ptr<ManifestReader> manifest_;
  size_t next_section_ = 0;  // of manifest_->SectionNames()
  InstallDefaults defaults_;
  // The section in effect for every remaining entry once its `filename` is
  // a wildcard, read once; `relative` is then each entry's name.
  std::unique_ptr<FilePlan> wildcard_;
  // The last present entry of a wildcard section, its record not yet written.
  std::unique_ptr<FilePlan> last_wildcard_entry_;
  bool last_wildcard_written_ = false;
  bool planning_ = false;  // while DestinationsAreSafe runs
  std::vector<CreatedFolder> created_folders_;
  // The folder of the last destination, made and checked for links.
  std::string prepared_folder_;
  // Test run: the last folder in which a new file could be created.
  std::string creatable_folder_;

  common::LogFile* log_ = nullptr;  // the run's trace while Unpack runs
  // Read once per real run, before the first entry.
  std::unique_ptr<common::PendingDeletionList> pending_;
};

UnpackResult Run::Execute(const std::string& package_path) {
  Progress(IDS_RUN_STARTING, 0, 0);
  result_.package_name = common::FileNamePart(package_path);
  package_path_ = package_path;
  Unpack();
  return std::move(result_);
}

bool Run::End(UINT id, const std::string& path, long system_error) {
  events_->Status(id, path, system_error);
  result_.ended_by = id;
  return false;
}

void Run::Unpack() {
  common::LogFile trace(Expanded(settings_.trace_file));
  log_ = &trace;
  if (!CreateDirectoriesOf(package_path_)) {
    End(IDS_DIRECTORY_NOT_CREATED, package_path_, ::GetLastError());
    return;
  }
  Progress(IDS_OPENING_PACKAGE, 0, 0);
  const PackageStatus status = package_.Open(package_path_);
  if (status == PackageStatus::kCannotOpen || status == PackageStatus::kCannotMap) {
    End(PackageStatusMessage(status), package_path_, ::GetLastError());
    return;
  }

  const package_format::PackageReader& reader = package_.reader();
  bool trusted = true;
  for (size_t i = 0; i < reader.entry_count() && trusted; ++i) {
    trusted = package_format::IsSafeEntryName(reader.entry(i).Name);
  }
  if (status == PackageStatus::kBadVersion) {
    End(IDS_BAD_VERSION, package_path_, fw::kNoSystemError);
  } else if (status != PackageStatus::kOk || !reader.all_entries_in_bounds()) {
    End(IDS_PACKAGE_DAMAGED, package_path_, fw::kNoSystemError);
  } else if (!trusted) {
    End(IDS_UNSAFE_ENTRY_NAME, package_path_, fw::kNoSystemError);
  } else {
    if (!reader.manifest().empty()) {
      manifest_ = std::make_unique<ManifestReader>(ManifestReader::FromText(
          reader.manifest(), WindowsFiles(), settings_.global_assembly_path));
      defaults_ = manifest_->ReadInstallDefaults(settings_.install_flags);
    }
    if (DestinationsAreSafe()) {
      // A test run leaves the pending deletions as they are.
      if (!test_only_) pending_ = std::make_unique<common::PendingDeletionList>(log_);
      InstallEntries();
      if (last_wildcard_entry_) Record(*last_wildcard_entry_, last_wildcard_written_);
      RecordCreatedFolders();
    }
  }
  package_.Close();
  Progress(IDS_RUN_FINISHED, 100, 100);
}

bool Run::DestinationsAreSafe() {
  planning_ = true;
  bool safe = true;
  for (size_t i = 0; safe; ++i) {
    FilePlan plan;
    if (!NextPlan(i, &plan)) break;
    if (!plan.safe_destination) {
      safe = End(IDS_UNSAFE_DESTINATION, plan.destination, fw::kNoSystemError);
    } else if (wildcard_) {
      break;  // the remaining entries' names were checked, below the same folder
    }
  }
  planning_ = false;
  next_section_ = 0;
  wildcard_.reset();
  return safe;
}

void Run::InstallEntries() {
  for (size_t i = 0;; ++i) {
    FilePlan plan;
    if (!NextPlan(i, &plan)) return;
    LimitToCodeRights(&plan);
    if (!InstallEntry(i, plan)) return;
  }
}

bool Run::NextPlan(size_t index, FilePlan* plan) {
  if (manifest_) return PlanFromManifest(index, plan);
  const package_format::PackageReader& reader = package_.reader();
  if (index >= reader.entry_count()) return false;
  *plan = PlanFromFlags(reader.entry(index));
  return true;
}

void Run::LimitToCodeRights(FilePlan* plan) const {
  if (settings_.can_install_code) return;
  plan->register_module = false;
  plan->register_clsid = false;
  if (IsInStartupFolder(plan->destination)) plan->flags.replace_type = kNeverWrite;
}

bool Run::PlanFromManifest(size_t index, FilePlan* plan) {
  const package_format::PackageReader& reader = package_.reader();
  if (wildcard_) {
    if (!planning_) events_->Progress(wildcard_->section, static_cast<long>(index), EntryCount());
    if (index >= reader.entry_count()) return false;
    *plan = *wildcard_;
    plan->relative = reader.entry(index).Name;
  } else {
    std::string section, dest_dir;
    InstallDefaults flags;
    const std::vector<std::string>& sections = manifest_->SectionNames();
    for (;;) {
      if (next_section_ >= sections.size()) return false;
      section = sections[next_section_++];
      if (!planning_) events_->Progress(section, static_cast<long>(index), EntryCount());
      flags = manifest_->ReadSectionFlags(section, defaults_);
      dest_dir = manifest_->ReadString(section, kKeyDestDir);
      if (!dest_dir.empty()) break;
      if (!test_only_ && !planning_) RunDirectives(section, flags);
    }
    if (index >= reader.entry_count()) return false;
    plan->section = section;
    plan->flags = flags;
    if (!flags.data && !settings_.can_install_code) plan->flags.replace_type = kNeverWrite;
    plan->directory = Expanded(dest_dir);
    plan->register_module = manifest_->ReadInt(section, kKeyRegisterModule, 0) != 0;
    plan->clsid = manifest_->ReadString(section, kKeyClsid);
    plan->register_clsid = manifest_->ReadInt(section, kKeyRegisterClsid, 0) != 0;
    plan->component_version = manifest_->ReadString(section, kKeyComponentVersion);
    const std::string file_name = manifest_->ReadString(section, kKeyFileName);
    if (IsWildcardFileName(file_name)) {
      plan->safe_destination = package_format::IsSafeDestinationFolder(plan->directory);
      wildcard_ = std::make_unique<FilePlan>(*plan);
      // Entry names are the package's: used as they stand, never expanded.
      plan->relative = reader.entry(index).Name;
    } else {
      plan->relative = Expanded(file_name);
      plan->safe_destination = package_format::IsSafeDestinationFolder(plan->directory) &&
                               package_format::IsPlainFileName(plan->relative);
    }
  }
  const PackageEntry& entry = reader.entry(index);
  plan->destination = package_format::JoinDestination(plan->directory, plan->relative);
  if (plan->component_version.empty()) {
    plan->component_version = common::FormatVersion(entry.FileVersionMS, entry.FileVersionLS);
    if (plan->component_version.empty() || plan->component_version[0] == '0') {
      plan->component_version = manifest_->PackageComponentVersion(plan->section);
    }
  }
  return true;
}

FilePlan Run::PlanFromFlags(const PackageEntry& entry) const {
  FilePlan plan;
  std::string directory = settings_.app_dir;
  if (entry.Flags & package_format::DPF_FLAG_SYSTEMDIR) {
    char system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryA(system, MAX_PATH);
    directory.assign(system, length < MAX_PATH ? length : 0);
  }
  plan.directory = directory;
  plan.relative = entry.Name;
  plan.destination = package_format::JoinDestination(directory, plan.relative);
  plan.safe_destination = package_format::IsSafeDestinationFolder(directory);
  plan.register_module = (entry.Flags & package_format::DPF_FLAG_SELFREGISTER) != 0;
  plan.component_version = common::FormatVersion(entry.FileVersionMS, entry.FileVersionLS);
  // plan.flags keeps the defaults of a manifest without an Install section.
  return plan;
}

void Run::RunDirectives(const std::string& section, const InstallDefaults& flags) {
  prepared_folder_.clear();  // a directive may change the folders
  DirectiveContext context;
  context.paths = paths_;
  context.product_key = settings_.product_key;
  context.deployment_session_id = settings_.deployment_session_id;
  context.install_root = install_root_;
  context.log = log_;
  context.can_install_code = settings_.can_install_code;
  const PrivateProfile& profile = manifest_->SourceOf(section);
  const bool code_allowed = flags.data || settings_.can_install_code;
  const auto present = [&](const char* key) { return !manifest_->ReadString(section, key).empty(); };
  if (present(kKeyRegRoot) && code_allowed) ApplyRegistryDirective(context, section, profile);
  if (present(kKeyCreateDirectory) && code_allowed) ApplyDirectoryDirective(context, section, profile);
  if (present(kKeyCreateShortcut)) ApplyShortcutDirective(context, section, profile);
  if (present(kKeyRegisterActiveDocument)) ApplyActiveDocumentDirective(context, section, profile);
  if (present(kKeyRegisterFileType) && code_allowed) ApplyFileTypeDirective(context, section, profile);
}

// Both tests of a type must let the file be written; the time, which costs
// less to read than a version resource, is asked first.
bool Run::ShouldWrite(const FilePlan& plan, const PackageEntry& entry, bool exists) const {
  const int type = plan.flags.replace_type;
  if (type == kNeverWrite) return false;
  if (!exists) return true;
  if (type == kReplaceNever) return false;
  if (type == kReplaceIfNewerAndLater || type == kReplaceIfLater ||
      type == kReplaceIfDifferentAndTimeDiffers) {
    const fw::UniqueHandle existing = OpenForReading(plan.destination);
    FILETIME written = {};
    if (existing && ::GetFileTime(existing.get(), nullptr, nullptr, &written)) {
      const uint64_t on_disk = FromFiletime(written);
      const bool differs = type == kReplaceIfDifferentAndTimeDiffers
                               ? entry.LastWriteTime != on_disk
                               : entry.LastWriteTime > on_disk;
      if (!differs) return false;
    }
  }
  if (type == kReplaceIfNewer || type == kReplaceIfNewerAndLater || type == kReplaceIfDifferent ||
      type == kReplaceIfDifferentAndTimeDiffers) {
    std::string existing;
    common::GetFileVersionString(plan.destination, &existing);
    const int order = common::CompareVersions(plan.component_version, existing,
                                              common::EmptyVersionRule::kOlderThanAny);
    if (type == kReplaceIfDifferent || type == kReplaceIfDifferentAndTimeDiffers) return order != 0;
    return order > 0;
  }
  return true;
}

bool Run::InstallEntry(size_t index, const FilePlan& plan) {
  const PackageEntry& entry = package_.reader().entry(index);
  const std::string folder = FolderOf(plan.destination);
  if (folder != prepared_folder_) {
    if (FolderLinkBelow(plan.directory, plan.relative)) {
      return End(IDS_LINK_REFUSED, plan.destination, fw::kNoSystemError);
    }
    if (test_only_) {
      // A test run makes no folder; in a missing one nothing can be locked.
      if (!common::IsDirectory(folder)) return true;
      prepared_folder_ = folder;
    } else {
      std::vector<std::string> created;
      const bool made = CreateDirectoriesOf(plan.destination, &created);
      if (plan.flags.can_register_existence) {
        for (std::string& path : created) {
          created_folders_.push_back({std::move(path), plan.flags.per_user != 0});
        }
      }
      if (made) {
        prepared_folder_ = folder;
      } else if (!plan.flags.fail_silently) {
        return End(IDS_DIRECTORY_NOT_CREATED, plan.destination, ::GetLastError());
      }
    }
  }
  const DWORD attributes = ::GetFileAttributesA(plan.destination.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return End(IDS_LINK_REFUSED, plan.destination, fw::kNoSystemError);
  }
  const bool write = ShouldWrite(plan, entry, exists);
  // A test run only looks for locked destinations: a kept file is neither
  // registered nor recorded.
  if (test_only_) {
    if (write) CheckDestination(plan, exists);
    return true;
  }
  if (!pending_->empty()) pending_->Cancel(plan.destination);
  const Outcome outcome = write ? WriteEntry(index, plan, exists) : Outcome::kPresent;
  if (outcome == Outcome::kEnded) return false;
  if (outcome == Outcome::kPresent) AfterPresent(index, plan, write);
  return true;
}

void Run::Locked(const FilePlan& plan) {
  common::LogLine(log_, "File: %s, is locked. bTestOnly: %ld\r\n", plan.destination.c_str(),
                       static_cast<long>(test_only_ ? 1 : 0));
  if (!plan.flags.fail_silently) result_.locked_files.push_back(plan.destination);
}

// Opens the destination as a real run would, without changing it; a file
// that this check creates is deleted again. A new file in a folder where
// one could be created needs no try of its own unless its path is too long.
void Run::CheckDestination(const FilePlan& plan, bool exists) {
  const std::string folder = FolderOf(plan.destination);
  if (!exists && folder == creatable_folder_ && plan.destination.size() < MAX_PATH) return;
  fw::UniqueHandle file(::CreateFileA(plan.destination.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    Locked(plan);
  } else {
    file.reset();
    if (!exists) {
      ::DeleteFileA(plan.destination.c_str());
      creatable_folder_ = folder;
    }
  }
}

// A new destination is written in place and deleted again when that fails.
// An existing one is replaced by a new file written beside it and moved over
// it only when complete: a failure leaves the old file as it was, and a hard
// link at the destination is replaced rather than written through.
Run::Outcome Run::WriteEntry(size_t index, const FilePlan& plan, bool exists) {
  const PackageEntry& entry = package_.reader().entry(index);
  std::string target = plan.destination;  // where the bytes go first
  if (exists) {
    const fw::UniqueHandle existing(::CreateFileA(plan.destination.c_str(),
                                                  GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                                  nullptr));
    if (!existing) {
      Locked(plan);
      return Outcome::kNotPresent;
    }
    const std::string folder = FolderOf(plan.destination);
    char temporary[MAX_PATH] = {};
    if (!::GetTempFileNameA(folder.c_str(), "tvk", 0, temporary)) {
      End(IDS_FILE_NOT_WRITTEN, plan.destination, ::GetLastError());
      return Outcome::kEnded;
    }
    target = temporary;
  }
  fw::UniqueHandle file(::CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr,
                                      exists ? TRUNCATE_EXISTING : CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file && !exists) {
    Locked(plan);
    return Outcome::kNotPresent;
  }
  events_->Progress(fw::FormatResourceString(IDS_INSTALLING_FILE, {entry.Name}),
                    static_cast<long>(index), EntryCount());
  ExtractResult extracted;
  if (file) {
    extracted = ExtractEntry(file.get(), &package_, index);
  } else {
    extracted.error = ::GetLastError();
  }
  if (entry.PackedSize != 0) {
    common::LogLine(
        log_, "File: %s, File handle: %x CreateFileMapping handle: %x, size: %ld\r\n",
        plan.destination.c_str(), static_cast<unsigned>(reinterpret_cast<uintptr_t>(file.get())),
        0u, static_cast<long>(static_cast<uint64_t>(entry.FileSize) + 1024));
    common::LogLine(log_, "\tPackaged Bytes: %ld, Wrote to disk: %ld\r\n\r\n",
                    static_cast<long>(entry.PackedSize), static_cast<long>(extracted.written));
  }
  file.reset();
  if (extracted.ok && exists &&
      !::MoveFileExA(target.c_str(), plan.destination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    extracted.ok = false;
    extracted.error = ::GetLastError();
  }
  if (extracted.ok) return Outcome::kPresent;
  ::DeleteFileA(target.c_str());
  if (extracted.damaged) {
    End(IDS_PACKAGE_DAMAGED, package_path_, fw::kNoSystemError);
  } else {
    End(IDS_FILE_NOT_WRITTEN, plan.destination, extracted.error);
  }
  return Outcome::kEnded;
}

void Run::AfterPresent(size_t index, const FilePlan& plan, bool written) {
  const bool writes = plan.flags.replace_type != kNeverWrite;
  if (plan.register_module && writes) {
    const PackageEntry& entry = package_.reader().entry(index);
    events_->Progress(fw::FormatResourceString(IDS_INSTALLING_FILE, {entry.Name}),
                      static_cast<long>(index), EntryCount());
    HRESULT cause = S_OK;
    if (!RegisterModuleFile(plan.destination, install_root_, log_, &cause)) {
      events_->Status(IDS_NOT_REGISTERED, plan.destination, static_cast<DWORD>(cause));
      result_.registration_failed = true;
    }
  }
  if (plan.register_clsid && writes) {
    RegisterClassServer(plan.clsid, plan.destination, install_root_, log_);
  }
  if (!plan.flags.can_register_existence) return;
  // The entries of a wildcard section share one component record, which
  // each would overwrite: only the last one is written, once the entries are
  // done. Every file written gets a Files record of its own.
  if (wildcard_) {
    last_wildcard_entry_ = std::make_unique<FilePlan>(plan);
    last_wildcard_written_ = written;
    if (written) {
      common::RecordFile(plan.flags.per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                         settings_.product_key, plan.destination);
    }
  } else {
    Record(plan, written);
  }
}

// A file left as it was is recorded as never written by this run: it gets no
// FileWasInstalledByDeployment, and keeps one that an earlier run wrote.
void Run::Record(const FilePlan& plan, bool written) const {
  common::RecordInstalledFile(settings_.product_key, plan.clsid, plan.section, plan.destination,
                              plan.register_module, plan.flags.per_user != 0,
                              plan.component_version,
                              written ? plan.flags.replace_type : kNeverWrite,
                              Expanded(plan.section));
}

void Run::RecordCreatedFolders() const {
  std::vector<CreatedFolder> folders = created_folders_;
  std::stable_sort(folders.begin(), folders.end(), [](const CreatedFolder& a, const CreatedFolder& b) {
    return Depth(a.path) > Depth(b.path);
  });
  for (const CreatedFolder& folder : folders) {
    common::RecordDirectory(folder.per_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                            settings_.product_key, folder.path, false);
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

void UnpackEvents::Status(UINT id, const std::string& path, long system_error) {
  if (!sink_) return;
  const std::string message = fw::StatusText(id, {path}, system_error);
  sink_->put_StatusCode(static_cast<LONG>(id));
  const fw::UniqueBstr text = fw::ToBstr(message);
  sink_->put_StatusText(text.get());
}

UnpackResult UnpackPackage(const UnpackSettings& settings, UnpackEvents* events,
                           const std::string& package_path, bool test_only) {
  return Run(settings, events, test_only).Execute(package_path);
}

}  // namespace tarvik
