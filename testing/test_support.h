// Shared helpers of the Windows tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// Prints a failed HRESULT in hex.
::testing::AssertionResult HrOk(HRESULT hr);

// A registry key of its own for one test, below
// HKEY_CURRENT_USER\Software\DeploymentTests; removed when the object goes.
class ScratchKey {
 public:
  ScratchKey();
  ~ScratchKey();
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  // Path below HKEY_CURRENT_USER (and usable below HKEY_LOCAL_MACHINE).
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A folder of its own for one test in the temporary folder; removed with
// everything in it when the object goes. The path has no trailing backslash.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "\\" + name; }
  // Writes `content` to the file `name` below the folder (folders created).
  std::string WriteFile(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

std::string ReadFileText(const std::string& path);
bool FileExists(const std::string& path);
bool KeyExists(HKEY root, const std::string& path);
// Folder of the running test executable (bin/, beside the DLLs).
std::string ExecutableDir();

}  // namespace testing_support
