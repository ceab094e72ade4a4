// Shared helpers of the Windows tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/unique_resource.h"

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
// Creates or overwrites the file `path` with `content`; true when all of it
// was written.
bool WriteText(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
bool KeyExists(HKEY root, const std::string& path);
// Folder of the running test executable (bin/, beside the DLLs).
std::string ExecutableDir();

// The language module `<product>.<language>.nls` beside the test executable
// serves the module's texts while the object lives (or until reset).
class LanguageModule {
 public:
  LanguageModule() = default;
  ~LanguageModule() { reset(); }
  LanguageModule(const LanguageModule&) = delete;
  LanguageModule& operator=(const LanguageModule&) = delete;

  // Replaces any module loaded before; false when the file cannot be mapped.
  bool Load(const std::string& product, const std::string& language);
  // Stops serving the texts and unloads the module.
  void reset();
  HMODULE get() const { return module_.get(); }
  explicit operator bool() const { return static_cast<bool>(module_); }

 private:
  fw::UniqueLibrary module_;
};

}  // namespace testing_support
