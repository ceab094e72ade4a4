// The file operations that collecting a package's files needs, so that the
// same rules run over Win32 in the DLL and over POSIX in the command line.
// Paths are in manifest form: backslashes, as the manifest writes them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvik {

struct FolderEntry {
  std::string name;
  bool is_folder = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // At most `limit` bytes of the file into `text`; false when it cannot be
  // read (`text` is then empty).
  virtual bool ReadFile(const std::string& path, size_t limit, std::string* text) const = 0;
  // Whether `path` names a file (not a folder).
  virtual bool IsFile(const std::string& path) const = 0;
  // The entries of `folder` ("" is the current one) but "." and "..", in the
  // platform's listing order; none when it cannot be listed.
  virtual std::vector<FolderEntry> ListFolder(const std::string& folder) const = 0;
};

}  // namespace tarvik
