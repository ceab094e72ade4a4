// The package manifest (.dpa): keys and defaults, read from profiles parsed
// once in memory, with the global assembly override.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/private_profile.h"
#include "package-handler/packing/file_system.h"

namespace tarvik {

using common::kProfileValueSize;
using common::PrivateProfile;

// Fixed sections.
inline constexpr char kSectionPackaging[] = "Packaging";
inline constexpr char kSectionInstall[] = "Install";
inline constexpr char kSectionVersion[] = "Version";

// Section `Packaging` (packager only).
inline constexpr char kKeyOutputFileName[] = "outputfilename";
inline constexpr char kKeyExpandAll[] = "ExpandAllDPAReplacersBeforePackagingDPAFile";

// Section `Install`, also per file section.
inline constexpr char kKeyPerUser[] = "Per-User";
inline constexpr char kKeyData[] = "data";
inline constexpr char kKeyCanRegisterExistence[] = "canregisterexistence";
inline constexpr char kKeyReplaceType[] = "ReplaceType";
inline constexpr char kKeyFailSilently[] = "FailSilently";

// Section `Version`, also per file section.
inline constexpr char kKeyComponentVersion[] = "ComponentVersion";
inline constexpr char kDefaultComponentVersion[] = "0.0.0.0";

// File sections.
inline constexpr char kKeyDestDir[] = "destdir";
inline constexpr char kKeyFileName[] = "filename";
inline constexpr char kKeySourceDir[] = "sourcedir";
inline constexpr char kKeyRegisterModule[] = "RegisterModule";
inline constexpr char kKeyClsid[] = "clsid";
inline constexpr char kKeyRegisterClsid[] = "registerclsid";
// In a global assembly section: a non-empty value makes that section
// override the manifest's section of the same name.
inline constexpr char kKeyPackage[] = "package";

// Install defaults without any `Install` section.
inline constexpr int kDefaultData = 0;
inline constexpr int kDefaultCanRegisterExistence = 1;
inline constexpr int kDefaultReplaceType = 3;
inline constexpr int kDefaultFailSilently = 0;
// The unpacker's `InstallFlags` bit that makes `Per-User` default to 1.
inline constexpr int kInstallFlagPerUser = 1;

// The profile file at `path` parsed; empty when it cannot be read.
PrivateProfile ReadProfileFile(const FileSystem& files, const std::string& path);

// "*.*" or "*": the section describes all remaining package entries.
bool IsWildcardFileName(const std::string& filename);

// The `Install` defaults that every file section inherits.
struct InstallDefaults {
  int per_user = 0;
  int data = kDefaultData;
  int can_register_existence = kDefaultCanRegisterExistence;
  int replace_type = kDefaultReplaceType;
  int fail_silently = kDefaultFailSilently;
};

// Reads a manifest's sections, each from the global assembly instead when
// that has a section of the same name with a non-empty `package` key. An
// empty global assembly path means no override. Both are parsed once.
class ManifestReader {
 public:
  // The manifest in the file `manifest_path` (the packager's).
  ManifestReader(const FileSystem& files, const std::string& manifest_path,
                 const std::string& global_assembly_path);
  // The manifest `text` (a package's), never written to a file.
  static ManifestReader FromText(std::string_view text, const FileSystem& files,
                                 const std::string& global_assembly_path);

  // The manifest's section names in file order.
  const std::vector<std::string>& SectionNames() const { return manifest_.SectionNames(); }

  // The profile that the keys of `section` are read from.
  const PrivateProfile& SourceOf(const std::string& section) const;

  // Keys of `section`, read from SourceOf(section).
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value = "") const;
  int ReadInt(const std::string& section, const std::string& key, int default_value) const;

  // The `Install` keys: the global assembly's `Install` section (when a
  // global assembly is set) gives the defaults of the manifest's. `Per-User`
  // defaults to 1 when `install_flags` has kInstallFlagPerUser.
  InstallDefaults ReadInstallDefaults(int install_flags) const;

  // A section's own `Per-User`, `data`, `canregisterexistence`,
  // `ReplaceType` and `FailSilently`, each defaulting to `defaults`.
  InstallDefaults ReadSectionFlags(const std::string& section,
                                   const InstallDefaults& defaults) const;

  // The packager's source directory of `section`: `sourcedir`, else
  // `destdir`. Empty for a directive section.
  std::string PackagerSourceDir(const std::string& section) const;

  // The component version of `section` for a file whose own section and
  // packaged version give none: `ComponentVersion` of section `Version` of
  // SourceOf(section), "0.0.0.0" when missing.
  std::string PackageComponentVersion(const std::string& section) const;

 private:
  ManifestReader(PrivateProfile manifest, const FileSystem& files,
                 const std::string& global_assembly_path);

  PrivateProfile manifest_;
  std::unique_ptr<PrivateProfile> global_assembly_;  // null: none
};

}  // namespace tarvik
