/*
 * Answers questions about a manifest from profiles parsed in memory, with an optional global
 * assembly that takes over whole sections. The constructors parse the texts once; SourceOf then
 * chooses a profile for each section, and the section readers go through that choice. The install
 * defaults work differently: ReadInstallDefaults layers both `Install` sections, and its result
 * can be passed to ReadSectionFlags as the fallback for a file section.
 */
#include "package-handler/packing/manifest.h"

#include <cstdint>
#include <utility>

namespace tarvik {

PrivateProfile ReadProfileFile(const FileSystem& files, const std::string& path) {
  std::string text;
  // The result can be ignored because a failed read leaves the text empty, which parses to a
  // profile without sections.
  files.ReadFile(path, SIZE_MAX, &text);
  return PrivateProfile(text);
}

bool IsWildcardFileName(const std::string& filename) {
  // Compares the whole name, so "*.dll" is not a wildcard here.
  return filename == "*.*" || filename == "*";
}

ManifestReader::ManifestReader(PrivateProfile manifest, const FileSystem& files,
                               const std::string& global_assembly_path)
    : manifest_(std::move(manifest)) {
  // An empty path leaves the pointer null. A path that cannot be read gives an empty profile
  // instead, which overrides no section.
  if (!global_assembly_path.empty()) {
    global_assembly_ =
        std::make_unique<PrivateProfile>(ReadProfileFile(files, global_assembly_path));
  }
}

ManifestReader::ManifestReader(const FileSystem& files, const std::string& manifest_path,
                               const std::string& global_assembly_path)
    : ManifestReader(ReadProfileFile(files, manifest_path), files, global_assembly_path) {}

ManifestReader ManifestReader::FromText(std::string_view text, const FileSystem& files,
                                        const std::string& global_assembly_path) {
  return ManifestReader(PrivateProfile(text), files, global_assembly_path);
}

const PrivateProfile& ManifestReader::SourceOf(const std::string& section) const {
  // The override covers the whole section: a key missing from the global assembly's section yields
  // the caller's default, not the manifest's value. The reference returned points into this reader
  // and must not outlive it.
  if (global_assembly_ && !global_assembly_->GetString(section, kKeyPackage).empty()) {
    return *global_assembly_;
  }
  return manifest_;
}

std::string ManifestReader::ReadString(const std::string& section, const std::string& key,
                                       const std::string& default_value) const {
  return SourceOf(section).GetString(section, key, default_value);
}

int ManifestReader::ReadInt(const std::string& section, const std::string& key,
                            int default_value) const {
  return SourceOf(section).GetInt(section, key, default_value);
}

namespace {

InstallDefaults ReadFlags(const PrivateProfile& profile, const std::string& section,
                          const InstallDefaults& defaults) {
  // A key that the section lacks takes its value from `defaults`, which lets calls be chained into
  // layers.
  InstallDefaults flags;
  flags.per_user = profile.GetInt(section, kKeyPerUser, defaults.per_user);
  flags.data = profile.GetInt(section, kKeyData, defaults.data);
  flags.can_register_existence =
      profile.GetInt(section, kKeyCanRegisterExistence, defaults.can_register_existence);
  flags.replace_type = profile.GetInt(section, kKeyReplaceType, defaults.replace_type);
  flags.fail_silently = profile.GetInt(section, kKeyFailSilently, defaults.fail_silently);
  return flags;
}

}  // namespace

InstallDefaults ManifestReader::ReadInstallDefaults(int install_flags) const {
  InstallDefaults defaults;
  defaults.per_user = (install_flags & kInstallFlagPerUser) ? 1 : 0;
  // This layer needs no `package` key, as it does not pass through SourceOf. With install flag 1,
  // `Per-User` starts at 1; a 0 here lowers it, and a 1 in the manifest raises it again.
  if (global_assembly_) defaults = ReadFlags(*global_assembly_, kSectionInstall, defaults);
  return ReadFlags(manifest_, kSectionInstall, defaults);
}

InstallDefaults ManifestReader::ReadSectionFlags(const std::string& section,
                                                 const InstallDefaults& defaults) const {
  return ReadFlags(SourceOf(section), section, defaults);
}

std::string ManifestReader::PackagerSourceDir(const std::string& section) const {
  const PrivateProfile& source = SourceOf(section);
  std::string directory = source.GetString(section, kKeySourceDir);
  // Both keys come from the same profile, so an overriding section without either key does not
  // fall back to the manifest's directories.
  if (directory.empty()) directory = source.GetString(section, kKeyDestDir);
  return directory;
}

std::string ManifestReader::PackageComponentVersion(const std::string& section) const {
  // `section` only selects the profile; the key itself is read from that profile's `Version`
  // section.
  return SourceOf(section).GetString(kSectionVersion, kKeyComponentVersion,
                                     kDefaultComponentVersion);
}

}  // namespace tarvik
