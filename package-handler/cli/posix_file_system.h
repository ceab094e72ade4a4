// The packaging rules' file operations over POSIX. Paths in manifest form
// (the Windows ANSI code page) become native (UTF-8) paths: a drive letter
// through its --map folder, a leading backslash from the root, anything
// else below the base folder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "package-handler/packing/file_system.h"

namespace tarvik {

class PosixFileSystem final : public FileSystem {
 public:
  // Maps drive `letter` ("C") to the native folder `folder`.
  void MapDrive(char letter, const std::string& folder);
  // Where relative paths lead: a native folder.
  void set_base(const std::string& folder) { base_ = folder; }

  // The native path of `path`; false (with `error` saying why) for a drive
  // without a map or a network path.
  bool NativePath(const std::string& path, std::string* native, std::string* error) const;

  bool ReadFile(const std::string& path, size_t limit, std::string* text) const override;
  bool IsFile(const std::string& path) const override;
  // Sorted by name, as Wine lists a folder; names in the ANSI code page.
  std::vector<FolderEntry> ListFolder(const std::string& folder) const override;

 private:
  std::map<char, std::string> drives_;  // upper-case letter to folder
  std::string base_ = ".";
};

// The manifest form of the native `path`: absolute, with backslashes, in
// the ANSI code page. False when a component holds a backslash or a
// character the code page lacks.
bool ToManifestForm(const std::string& path, std::string* manifest_form);

}  // namespace tarvik
