// The packaging rules over a FileSystem: which manifests a run packages,
// the files each names, the global assembly it reads, the package's file
// name and its embedded manifest. Shared by the DLL and the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package-handler/packing/file_system.h"
#include "package-handler/packing/manifest.h"

namespace tarvik {

// Global assembly looked for beside each manifest when a list names none.
inline constexpr char kDefaultGlobalAssembly[] = "ferroview.dga";

// One file of a package to write.
struct PackageItem {
  std::string source_path;   // full path on disk
  std::string subdirectory;  // relative to the wildcard's base; may be empty
  uint32_t install_flags = 0;
};

// A text transformation, such as the expansion of path variables.
using TextExpander = std::function<std::string(std::string)>;

// Whether `text` ends with the ASCII `suffix`, regardless of case.
bool EndsWithNoCase(const std::string& text, const char* suffix);
// `text` without blanks (space, tab, CR, LF) at either end.
std::string Trimmed(const std::string& text);
// The part before the last backslash; "" when there is none.
std::string DirectoryOf(const std::string& path);

// For a path ending "*.*" appends every file below, for one ending "*"
// every file directly in, the folder before its last backslash, and returns
// true; false (nothing appended) for the path of a single file.
bool AddWildcardPath(const FileSystem& files, const std::string& path, uint32_t install_flags,
                     std::vector<PackageItem>* items);

// The manifests a run on `path` packages: `path` itself, or the `Path` of
// every section of a .dal list (a bare name taken beside the list).
struct ManifestList {
  std::vector<std::string> manifests;
  bool is_list = false;
  std::string global_assembly_name;  // the list's; "" for none
};
ManifestList ManifestsOf(const FileSystem& files, const std::string& path);

// The global assembly consulted for `manifest`'s sections ("" for none):
// `explicit_path` when set, else `name` (kDefaultGlobalAssembly when empty)
// beside the manifest, else in `app_dir`.
std::string GlobalAssemblyFor(const FileSystem& files, const std::string& manifest,
                              const std::string& explicit_path, const std::string& name,
                              const std::string& app_dir);

// One entry per section visited in order: the source path as written
// (directory, backslash, `filename`), "" for a section without a directory.
// Stops before the first section with a directory but no `filename`.
std::vector<std::string> ManifestSourcePaths(const ManifestReader& reader);

// The package's file name: the last component of `outputfilename` (else of
// the manifest's path), trimmed, ".dpa" replaced by or ".dpf" added.
std::string PackageFileName(const FileSystem& files, const std::string& manifest);
// Whether the manifest is embedded with its path variables expanded.
bool ExpandsEmbeddedManifest(const FileSystem& files, const std::string& manifest);

// The manifest as embedded in its package: the file's bytes, through
// `expand` when `expanded` (ExpandsEmbeddedManifest). An over-long text is
// left as read, so that the writer refuses it: its expansion could shrink a
// cut text below the limit.
std::string EmbeddedManifest(const FileSystem& files, const std::string& manifest,
                             bool expanded, const TextExpander& expand);

}  // namespace tarvik
