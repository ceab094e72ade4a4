/*
 * Holds the rules that lead from a path to the contents and name of a package, with disk access
 * left to the FileSystem passed in. ManifestsOf yields the manifests, GlobalAssemblyFor finds the
 * override to build a ManifestReader with, and ManifestSourcePaths lists that reader's paths as
 * written. After the caller has expanded their variables, AddWildcardPath turns the wildcard ones
 * into items. The functions keep no state between calls, so each one that needs a manifest's file
 * reads it again.
 */
#include "package-handler/packing/package_sources.h"

#include <cstring>
#include <utility>

#include "package-handler/format/package_file.h"

namespace tarvik {
namespace {

constexpr char kListSectionGlobalAssembly[] = "GlobalAssembly";
constexpr char kListKeyFilename[] = "Filename";
constexpr char kListKeyPath[] = "Path";

// Changes ASCII letters only, so the result does not depend on the locale and bytes of other
// characters stay as they are.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Accepts both kinds of slash, whereas DirectoryOf splits at backslashes only.
std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AddFolder(const FileSystem& files, const std::string& folder,
               const std::string& subdirectory, uint32_t flags, bool recursive,
               std::vector<PackageItem>* items) {
  // An empty folder means the current one; a backslash added to it would turn the names into paths
  // from the drive's root.
  const std::string base = folder.empty() ? std::string() : folder + "\\";
  for (const FolderEntry& entry : files.ListFolder(folder)) {
    if (entry.is_folder) {
      if (recursive) {
        // The disk path and the subdirectory grow together: below "C:\src", the file
        // "C:\src\lib\a.txt" gets subdirectory "lib". A folder without files leaves no item.
        AddFolder(files, base + entry.name,
                  subdirectory.empty() ? entry.name : subdirectory + "\\" + entry.name, flags,
                  true, items);
      }
      continue;
    }
    items->push_back({base + entry.name, subdirectory, flags});
  }
}

}  // namespace

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t length = strlen(suffix);
  // Without this check the index below would wrap around for a text shorter than the suffix.
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (AsciiLower(text[text.size() - length + i]) != AsciiLower(suffix[i])) return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const char* const blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  // A text of blanks only has no first character to cut from, so it ends here.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool AddWildcardPath(const FileSystem& files, const std::string& path, uint32_t install_flags,
                     std::vector<PackageItem>* items) {
  // Must be tested before the single "*", which also matches this ending and would leave out the
  // subfolders.
  if (EndsWithNoCase(path, "*.*")) {
    AddFolder(files, DirectoryOf(path), std::string(), install_flags, true, items);
    return true;
  }
  if (!path.empty() && path.back() == '*') {
    AddFolder(files, DirectoryOf(path), std::string(), install_flags, false, items);
    return true;
  }
  return false;
}

ManifestList ManifestsOf(const FileSystem& files, const std::string& path) {
  ManifestList list;
  // A path with another ending is taken as a manifest without being opened, so a missing file is
  // not noticed here.
  if (!EndsWithNoCase(path, ".dal")) {
    list.manifests.push_back(path);
    return list;
  }
  list.is_list = true;
  const PrivateProfile profile = ReadProfileFile(files, path);
  list.global_assembly_name = profile.GetString(kListSectionGlobalAssembly, kListKeyFilename);
  const std::string list_directory = DirectoryOf(path);
  for (const std::string& section : profile.SectionNames()) {
    std::string manifest = profile.GetString(section, kListKeyPath);
    // Skips sections that name no manifest, such as a `GlobalAssembly` section holding only
    // `Filename`.
    if (manifest.empty()) continue;
    // In "C:\p\all.dal", "a.dpa" becomes "C:\p\a.dpa", but "sub\a.dpa" contains a backslash and
    // stays as written.
    if (manifest.find('\\') == std::string::npos && !list_directory.empty()) {
      manifest = list_directory + "\\" + manifest;
    }
    list.manifests.push_back(std::move(manifest));
  }
  return list;
}

std::string GlobalAssemblyFor(const FileSystem& files, const std::string& manifest,
                              const std::string& explicit_path, const std::string& name,
                              const std::string& app_dir) {
  // Returned without a check that the file exists.
  if (!explicit_path.empty()) return explicit_path;
  const std::string file = name.empty() ? std::string(kDefaultGlobalAssembly) : name;
  // NOTE: a bare file name would make the platform's profile functions
  // search the Windows folder, so a manifest without a folder has no
  // neighbour.
  const std::string directory = DirectoryOf(manifest);
  if (!directory.empty() && files.IsFile(directory + "\\" + file)) {
    return directory + "\\" + file;
  }
  // This path is not tested either; when nothing can be read there, ReadProfileFile gives an empty
  // profile and no section is overridden.
  return app_dir.empty() ? std::string() : app_dir + "\\" + file;
}

std::vector<std::string> ManifestSourcePaths(const ManifestReader& reader) {
  std::vector<std::string> paths;
  for (const std::string& section : reader.SectionNames()) {
    const std::string directory = reader.PackagerSourceDir(section);
    if (directory.empty()) {
      // The empty entry keeps one result per visited section; callers must skip it before adding
      // files.
      paths.emplace_back();
      continue;
    }
    const std::string file_name = reader.ReadString(section, kKeyFileName);
    if (file_name.empty()) break;
    // The path may still contain variables, and a `filename` of "*.*" or "*" makes it a wildcard
    // for AddWildcardPath.
    paths.push_back(directory + "\\" + file_name);
  }
  return paths;
}

std::string PackageFileName(const FileSystem& files, const std::string& manifest) {
  std::string name =
      ReadProfileFile(files, manifest).GetString(kSectionPackaging, kKeyOutputFileName);
  if (name.empty()) name = manifest;
  name = Trimmed(LastComponent(name));
  // "setup.dpa" and "setup" both become "setup.dpf", while "Setup.DPF" keeps its ending because
  // the comparison ignores case.
  if (EndsWithNoCase(name, ".dpa")) name.erase(name.size() - 4);
  if (!EndsWithNoCase(name, ".dpf")) name += ".dpf";
  return name;
}

bool ExpandsEmbeddedManifest(const FileSystem& files, const std::string& manifest) {
  return ReadProfileFile(files, manifest).GetInt(kSectionPackaging, kKeyExpandAll, 0) != 0;
}

std::string EmbeddedManifest(const FileSystem& files, const std::string& manifest,
                             bool expanded, const TextExpander& expand) {
  std::string text;
  // Anything past the format's limit is refused by the writer.
  files.ReadFile(manifest, package_format::kMaxManifestSize + 1, &text);
  // The extra byte requested above tells a text of exactly the limit, which is expanded, from a
  // longer one, which stays over the limit.
  if (expanded && text.size() <= package_format::kMaxManifestSize) text = expand(std::move(text));
  return text;
}

}  // namespace tarvik
