// The packaging rules' file operations over Win32.
#pragma once

#include <string>
#include <vector>

#include "package-handler/packing/file_system.h"

namespace tarvik {

class WindowsFileSystem final : public FileSystem {
 public:
  bool ReadFile(const std::string& path, size_t limit, std::string* text) const override;
  bool IsFile(const std::string& path) const override;
  std::vector<FolderEntry> ListFolder(const std::string& folder) const override;
};

// The one instance; it holds no state.
const FileSystem& WindowsFiles();

}  // namespace tarvik
