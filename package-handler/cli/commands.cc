/*
 * Runs the packager's commands and turns their outcomes into exit statuses. Packing resolves the
 * input to a list of manifests and writes one package for each, stopping at the first failure;
 * listing and manifest printing go through a shared package opener. Pinning, signing and checking
 * start from the same assembly reader, which follows links to the real file. Pinning rewrites the
 * assembly and a signature covers its exact bytes, so an assembly has to be pinned before it is
 * signed. Helpers that report an error themselves return false, and their callers then exit
 * without a second message.
 */
#include "package-handler/cli/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>

#include "common/pending_operations.h"
#include "common/signature_file.h"
#include "package-handler/cli/ansi_names.h"
#include "package-handler/cli/assembly_check.h"
#include "package-handler/cli/assembly_pin.h"
#include "package-handler/cli/assembly_signing.h"
#include "package-handler/cli/posix_file_system.h"
#include "package-handler/cli/posix_files.h"
#include "package-handler/cli/posix_package_writer.h"
#include "package-handler/cli/progress_bar.h"
#include "package-handler/format/package_file.h"
#include "package-handler/packing/manifest.h"
#include "package-handler/packing/package_sources.h"

namespace tarvik {
namespace {

using package_format::PackageReader;
using package_format::PackageStatus;

// Assemblies are small; anything larger is no assembly.
constexpr size_t kMaxAssemblySize = 64 * 1024 * 1024;
constexpr char kAppDirPlaceholder[] = "$APPDIR$";

// Returns the failure status so that a command can end with `return Fail(...)`; helpers that
// return bool ignore the value.
int Fail(const std::string& message) {
  std::fprintf(stderr, "tarvik: %s\n", message.c_str());
  return kExitFailed;
}

// A manifest-form path as the user knows it.
std::string Shown(std::string path) {
  // A single leading backslash marks a path from the root of this machine: "\srv\app.dpa" is shown
  // as "/srv/app.dpa". Drive paths such as "C:\app" and paths that start with two backslashes stay
  // as they are.
  if (!path.empty() && path[0] == '\\' && (path.size() < 2 || path[1] != '\\')) {
    for (char& c : path) c = c == '\\' ? '/' : c;
  }
  return path;
}

// "a.dpa" gives ".", "/a.dpa" gives "/" and "/srv/a.dpa" gives "/srv", so the result is never
// empty and can serve as a base folder.
std::string FolderOfNative(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Replaces $APPDIR$ by `app_dir` without a trailing backslash; without an
// `app_dir` the placeholder stays, so that what names it cannot be found.
TextExpander AppDirExpander(std::string app_dir) {
  if (!app_dir.empty() && app_dir.back() == '\\') app_dir.pop_back();
  // The folder is captured by value because the expander outlives this call. With "C:\App", the
  // text "$APPDIR$\bin\a.dll" becomes "C:\App\bin\a.dll".
  return [app_dir](std::string text) {
    if (app_dir.empty()) return text;
    const std::string name = kAppDirPlaceholder;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), app_dir);
      // The search goes on behind the inserted text; otherwise a folder that itself contains the
      // placeholder would be expanded without end.
      at += app_dir.size();
    }
    return text;
  };
}

// The files of `manifest`; false after reporting the first that cannot be
// opened.
bool CollectFiles(const PosixFileSystem& files, const std::string& manifest,
                  const std::string& global_assembly, const TextExpander& expand,
                  std::vector<PackageItem>* items) {
  const ManifestReader reader(files, manifest, global_assembly);
  for (const std::string& written : ManifestSourcePaths(reader)) {
    if (written.empty()) continue;
    // Placeholders are replaced before the wildcard test, so a pattern below the application
    // folder is matched in the real folder.
    const std::string path = expand(written);
    if (AddWildcardPath(files, path, 0, items)) continue;
    std::string native, error;
    // The file is opened only as a test and closed again at once, so an unreadable source is
    // reported before the package is written.
    if (!files.NativePath(path, &native, &error) || !OpenRegularFile(native, nullptr, &error)) {
      std::string hint;
      // A dollar sign left after expansion suggests a placeholder without a value, so the message
      // points to the option that supplies it.
      if (path.find('$') != std::string::npos) hint = " (a placeholder is not expanded: --app-dir?)";
      Fail("the file " + Shown(path) + " named by the manifest " + Shown(manifest) +
           " cannot be opened: " + error + hint);
      return false;
    }
    items->push_back({path, std::string(), 0});
  }
  return true;
}

// Reads a package through pread.
class FdSource final : public package_format::PackageSource {
 public:
  // Borrows the descriptor without closing it, so the owner of `fd` must outlive this object. The
  // size is the one found at opening and is not refreshed.
  FdSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t size) override {
    return ReadAt(fd_, offset, out, size);
  }

 private:
  int fd_;
  uint64_t size_;
};

// The reader is given a pointer to the source, and the source uses the descriptor of `file`.
// Members are destroyed in reverse order, so keep this order: the file then closes last.
struct OpenedPackage {
  UniqueFd file;
  std::unique_ptr<FdSource> source;
  PackageReader reader;
};

// Opens the package at `path`; false after reporting why it cannot.
bool OpenPackage(const std::string& path, OpenedPackage* package) {
  struct stat status;
  std::string error;
  package->file = OpenRegularFile(path, &status, &error);
  if (!package->file) {
    Fail(error);
    return false;
  }
  package->source =
      std::make_unique<FdSource>(package->file.get(), static_cast<uint64_t>(status.st_size));
  PackageReader* const reader = &package->reader;
  const PackageStatus opened = reader->Open(package->source.get());
  // Told apart from damage because an intact package in an unknown format needs a different tool,
  // not a new copy.
  if (opened == PackageStatus::kBadVersion) {
    Fail(path + ": not a package of a known version");
    return false;
  }
  // Opening successfully is not enough: the entries must also lie within bounds before a command
  // uses the package.
  if (opened != PackageStatus::kOk || !reader->all_entries_in_bounds()) {
    Fail(path + ": the package is damaged");
    return false;
  }
  return true;
}

// One fixed column per flag: an entry with the application folder and stored flags reads "A--T",
// and one without flags reads "---Z".
std::string FlagsText(uint32_t flags) {
  std::string text;
  text += flags & package_format::DPF_FLAG_APPDIR ? 'A' : '-';
  text += flags & package_format::DPF_FLAG_SYSTEMDIR ? 'S' : '-';
  text += flags & package_format::DPF_FLAG_SELFREGISTER ? 'R' : '-';
  text += flags & package_format::DPF_FLAG_STORED ? 'T' : 'Z';
  return text;
}

// A FILETIME as UTC "YYYY-MM-DD hh:mm:ss"; "-" for none or one out of range.
std::string TimeText(uint64_t filetime) {
  constexpr uint64_t kEpoch = 116444736000000000ULL;
  // Earlier times are refused first because the unsigned subtraction below would wrap to a huge
  // value.
  if (filetime < kEpoch) return "-";
  // A FILETIME counts steps of 100 ns, ten million to the second. A value 864000000000 above
  // kEpoch is 86400 s and prints as "1970-01-02 00:00:00".
  const time_t seconds = static_cast<time_t>((filetime - kEpoch) / 10000000ULL);
  struct tm parts;
  char text[32];
  if (!gmtime_r(&seconds, &parts) || !std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts)) {
    return "-";
  }
  return text;
}

// "1.2.3.4", or "-" for an entry without a version.
std::string VersionText(const package_format::PackageEntry& entry) {
  if (entry.FileVersionMS == 0 && entry.FileVersionLS == 0) return "-";
  char text[48];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", entry.FileVersionMS >> 16,
                entry.FileVersionMS & 0xffff, entry.FileVersionLS >> 16,
                entry.FileVersionLS & 0xffff);
  return text;
}

// Reads the assembly at `path` into `text`; `target` is its real path.
// False after reporting why it cannot.
bool ReadAssembly(const std::string& path, std::string* target, struct stat* status, std::string* text) {
  // Resolving links first means that callers who replace the file, or write beside it, act on the
  // real file and leave the link in place. realpath allocates the result, which is freed once
  // copied.
  char* const resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    Fail(ErrorText(path, errno));
    return false;
  }
  *target = resolved;
  ::free(resolved);
  std::string error;
  const UniqueFd file = OpenRegularFile(*target, status, &error);
  if (!file) {
    Fail(error);
    return false;
  }
  // One byte more than the limit is requested so that the size test below can tell a file of
  // exactly 64 MiB, which passes, from a larger one.
  if (!ReadUpTo(file.get(), kMaxAssemblySize + 1, text, &error)) {
    Fail(*target + ": " + error);
    return false;
  }
  if (text->size() > kMaxAssemblySize) {
    Fail(*target + ": too large for an assembly");
    return false;
  }
  return true;
}

}  // namespace

// Packages are written one after another, so those finished before a failure stay in the output
// folder.
int Pack(const PackArguments& options) {
  PosixFileSystem files;
  for (const auto& [letter, folder] : options.drive_maps) files.MapDrive(letter, folder);
  std::string input, app_dir = options.app_dir;
  if (!ToManifestForm(options.input, &input)) return Fail(options.input + ": unusable path");
  // Only a native path, one that starts with a slash, is converted; a drive form such as "C:\App"
  // is used as given.
  if (!app_dir.empty() && app_dir[0] == '/' && !ToManifestForm(options.app_dir, &app_dir)) {
    return Fail(options.app_dir + ": unusable path");
  }
  std::string native, error, text;
  if (!MakeFolders(options.output_dir, &error)) return Fail(error);
  files.NativePath(input, &native, &error);
  if (!files.ReadFile(input, 1, &text) || !files.IsFile(input)) {
    return Fail(options.input + ": cannot be read");
  }
  // Relative names in the input are looked up from the input's own folder and not from the current
  // one.
  files.set_base(FolderOfNative(native));
  const ManifestList list = ManifestsOf(files, input);
  if (list.manifests.empty()) return Fail(options.input + ": lists no manifest");
  const TextExpander expand = AppDirExpander(app_dir);
  ProgressBar progress(stderr);
  for (const std::string& listed : list.manifests) {
    std::string manifest;
    if (!files.NativePath(listed, &native, &error)) return Fail(Shown(listed) + ": " + error);
    if (!ToManifestForm(native, &manifest) || !files.ReadFile(manifest, 1, &text) ||
        !files.IsFile(manifest)) {
      return Fail("the manifest " + native + " cannot be read");
    }
    // A copy keeps the drive maps but gets its own base folder, so manifests in different folders
    // do not disturb each other's relative paths.
    PosixFileSystem manifest_files = files;
    manifest_files.set_base(FolderOfNative(native));
    const std::string global_assembly =
        GlobalAssemblyFor(manifest_files, manifest, "", list.global_assembly_name, app_dir);
    PosixWriteRequest request;
    if (!CollectFiles(manifest_files, manifest, global_assembly, expand, &request.files)) {
      // CollectFiles has already named the file it could not open.
      return kExitFailed;
    }
    request.output_path =
        options.output_dir + "/" + expand(PackageFileName(manifest_files, manifest));
    request.manifest = EmbeddedManifest(
        manifest_files, manifest, ExpandsEmbeddedManifest(manifest_files, manifest), expand);
    request.threads = options.jobs;
    request.reproducible = options.reproducible;
    request.fixed_time = options.fixed_time;
    // The callback is stored in `request` and also refers to it, so `request` must stay in place
    // until the writer returns.
    request.progress = [&](size_t index, size_t count) {
      const PackageItem& item = request.files[index];
      progress.Show(index, count, package_format::EntryName(item.source_path, item.subdirectory));
    };
    if (!WritePosixPackage(manifest_files, request, &error)) {
      // The bar is cleared first so that the error message starts on a clean line.
      progress.Clear();
      return Fail("the package " + request.output_path + " was not written: " + error);
    }
    progress.Clear();
    // The summary follows the bar: where no progress is shown, a successful run prints nothing
    // here.
    if (progress.active()) {
      std::fprintf(stderr, "%s: %zu files\n", request.output_path.c_str(), request.files.size());
    }
  }
  return kExitOk;
}

int ListEntries(const std::string& package) {
  OpenedPackage opened;
  if (!OpenPackage(package, &opened)) return kExitFailed;
  const PackageReader& reader = opened.reader;
  // The column widths must match those of the row format below, or the headings shift.
  std::printf("%10s %10s %-5s %-19s %-15s %s\n", "size", "packed", "flags", "modified (UTC)",
              "version", "name");
  for (size_t i = 0; i < reader.entry_count(); ++i) {
    const package_format::PackageEntry& entry = reader.entry(i);
    std::printf("%10u %10u %-5s %-19s %-15s %s\n", entry.FileSize, entry.PackedSize,
                FlagsText(entry.Flags).c_str(), TimeText(entry.LastWriteTime).c_str(),
                VersionText(entry).c_str(), Utf8FromAnsi(entry.Name).c_str());
  }
  // Output is buffered, so a full disk or a closed pipe may show only at the flush; without this
  // test a cut listing could count as success.
  return std::fflush(stdout) == 0 ? kExitOk : Fail("the listing could not be written");
}

int PrintManifest(const std::string& package) {
  OpenedPackage opened;
  if (!OpenPackage(package, &opened)) return kExitFailed;
  const PackageReader& reader = opened.reader;
  // The view refers to data held through `opened`, which therefore has to live until the write is
  // done.
  const std::string_view manifest = reader.manifest();
  // fwrite copies the exact bytes: a zero byte does not end the output, and no newline is added.
  if (std::fwrite(manifest.data(), 1, manifest.size(), stdout) != manifest.size() ||
      std::fflush(stdout) != 0) {
    return Fail("the manifest could not be written");
  }
  return kExitOk;
}

// Records the SHA-256 of each package found in `package_dir` in the assembly section that names
// it. Hashes are collected first and the assembly is replaced once at the end, so a failure on the
// way leaves it unchanged.
int Pin(const std::string& assembly, const std::string& package_dir) {
  std::string target, text;
  struct stat status;
  if (!ReadAssembly(assembly, &target, &status, &text)) return kExitFailed;
  std::string error;
  const common::PrivateProfile profile(text);
  std::vector<std::pair<std::string, std::string>> pins;
  std::set<std::string> seen;
  for (const std::string& section : profile.SectionNames()) {
    // Section names are compared without case, so "[App]" and a later "[app]" count as one section
    // and the first spelling is used.
    if (!seen.insert(common::ToLowerAscii(section)).second) continue;
    const std::string package = profile.GetString(section, kKeyPackage);
    if (package.empty()) continue;
    const std::string name = PackageFileNameOf(package);
    const std::string path = package_dir + "/" + name;
    struct stat package_status;
    // A package that is not in the folder is passed over without a message and its section gets no
    // new pin; the command fails only when no package at all is found.
    if (name.empty() || ::stat(path.c_str(), &package_status) != 0 ||
        !S_ISREG(package_status.st_mode)) {
      continue;
    }
    std::string hex;
    if (!FileSha256(path, &hex, &error)) return Fail(error);
    pins.emplace_back(section, hex);
  }
  if (pins.empty()) return Fail("no package of " + assembly + " is in " + package_dir);
  const std::string pinned = WithKeySet(text, kKeySha256, pins);

  // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644, so the new
  // file has the old one's mode.
  if (!ReplaceFile(target, pinned, status.st_mode & 07777, &error)) return Fail(error);
  if (::isatty(STDERR_FILENO)) std::fprintf(stderr, "%s: %zu packages pinned\n", target.c_str(), pins.size());
  return kExitOk;
}

int Keygen(const std::string& name_path) {
  std::string error;
  if (!GenerateKeyPair(name_path, &error)) return Fail(error);
  // The reminder is for a person at a terminal; with stderr redirected, a successful run stays
  // silent.
  if (::isatty(STDERR_FILENO)) {
    std::fprintf(stderr, "%s%s: keep it private; list %s%s on the clients\n", name_path.c_str(),
                 kPrivateKeySuffix, name_path.c_str(), kPublicKeySuffix);
  }
  return kExitOk;
}

int Sign(const std::string& assembly, const std::string& key_path) {
  std::string target, text, signature, error;
  struct stat status;
  if (!ReadAssembly(assembly, &target, &status, &text)) return kExitFailed;
  // The signature is made from the bytes read above, so a later change to the assembly, even in
  // white space, requires signing again.
  if (!SignAssemblyBytes(text, key_path, &signature, &error)) return Fail(error);
  // The signature file goes beside the real assembly, even when `assembly` is a link, and Check
  // looks for it in that same place.
  if (!ReplaceFile(target + common::kSignatureSuffix, signature, 0644, &error)) return Fail(error);
  return kExitOk;
}

int Check(const std::string& assembly, const std::string& package_dir) {
  std::string target, text, error;
  struct stat status;
  if (!ReadAssembly(assembly, &target, &status, &text)) return kExitFailed;
  if (::stat(package_dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return Fail(package_dir + ": no such folder");
  }
  PackageFolder folder;
  // An empty result tells CheckAssembly that no regular file of that name exists. The capture by
  // reference is fine because `package_dir` outlives the check.
  folder.find = [&package_dir](const std::string& name) {
    struct stat found;
    const std::string path = package_dir + "/" + name;
    return ::stat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode) ? path : std::string();
  };
  folder.digest = [](const std::string& path, std::string* hex) {
    // The reason for a failed hash is dropped here; the caller learns of it through the false
    // result alone.
    std::string failure;
    return FileSha256(path, hex, &failure);
  };
  folder.manifest = [](const std::string& path, std::string* manifest) {
    OpenedPackage opened;
    // OpenPackage prints its own error to stderr, apart from the findings on stdout. The manifest
    // is copied because its view ends with `opened`.
    if (!OpenPackage(path, &opened)) return false;
    *manifest = std::string(opened.reader.manifest());
    return true;
  };
  // Only the presence of the signature file matters in this step; its content is not read.
  const bool signed_release = ::stat((target + common::kSignatureSuffix).c_str(), &status) == 0;
  const std::vector<AssemblyFinding> findings = CheckAssembly(text, folder, signed_release);
  for (const AssemblyFinding& finding : findings) {
    if (finding.section.empty()) {
      std::printf("%s: %s\n", assembly.c_str(), finding.message.c_str());
    } else {
      std::printf("%s: [%s] %s\n", assembly.c_str(), finding.section.c_str(), finding.message.c_str());
    }
  }
  if (std::fflush(stdout) != 0) return Fail("the findings could not be written");
  // A single finding is enough for the failure status, so a script can stop a release on it.
  return findings.empty() ? kExitOk : kExitFailed;
}

}  // namespace tarvik
