#include "package-handler/manifest.h"

#include <windows.h>

#include <utility>

namespace tarvik {

bool IsWildcardFileName(const std::string& filename) {
  return filename == "*.*" || filename == "*";
}

ManifestReader::ManifestReader(std::string manifest_path, std::string global_assembly_path)
    : manifest_path_(std::move(manifest_path)),
      global_assembly_path_(std::move(global_assembly_path)) {}

std::string ManifestReader::SourceOf(const std::string& section) const {
  if (!global_assembly_path_.empty() &&
      !ReadProfileString(global_assembly_path_, section, kKeyPackage).empty()) {
    return global_assembly_path_;
  }
  return manifest_path_;
}

std::string ManifestReader::ReadString(const std::string& section, const std::string& key,
                                       const std::string& default_value) const {
  return ReadProfileString(SourceOf(section), section, key, default_value);
}

int ManifestReader::ReadInt(const std::string& section, const std::string& key,
                            int default_value) const {
  return ReadProfileInt(SourceOf(section), section, key, default_value);
}

namespace {

InstallDefaults ReadFlags(const std::string& file, const std::string& section,
                          const InstallDefaults& defaults) {
  InstallDefaults flags;
  flags.per_user = ReadProfileInt(file, section, kKeyPerUser, defaults.per_user);
  flags.data = ReadProfileInt(file, section, kKeyData, defaults.data);
  flags.can_register_existence =
      ReadProfileInt(file, section, kKeyCanRegisterExistence, defaults.can_register_existence);
  flags.replace_type = ReadProfileInt(file, section, kKeyReplaceType, defaults.replace_type);
  flags.fail_silently = ReadProfileInt(file, section, kKeyFailSilently, defaults.fail_silently);
  return flags;
}

}  // namespace

InstallDefaults ManifestReader::ReadInstallDefaults(int install_flags) const {
  InstallDefaults defaults;
  defaults.per_user = (install_flags & kInstallFlagPerUser) ? 1 : 0;
  if (!global_assembly_path_.empty()) {
    defaults = ReadFlags(global_assembly_path_, kSectionInstall, defaults);
  }
  return ReadFlags(manifest_path_, kSectionInstall, defaults);
}

InstallDefaults ManifestReader::ReadSectionFlags(const std::string& section,
                                                 const InstallDefaults& defaults) const {
  return ReadFlags(SourceOf(section), section, defaults);
}

std::string ManifestReader::PackagerSourceDir(const std::string& section) const {
  const std::string source = SourceOf(section);
  std::string directory = ReadProfileString(source, section, kKeySourceDir);
  if (directory.empty()) directory = ReadProfileString(source, section, kKeyDestDir);
  return directory;
}

std::string ManifestReader::PackageComponentVersion(const std::string& section) const {
  return ReadProfileString(SourceOf(section), kSectionVersion, kKeyComponentVersion,
                           kDefaultComponentVersion);
}

}  // namespace tarvik
