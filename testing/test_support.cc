/*
 * Gives each test its own registry key, folder or language module and takes it away again. One
 * name generator serves both ScratchKey and TempDir; their constructors clear leftovers under the
 * chosen name before use, and their destructors delete again. The free functions read, write and
 * look up files and keys, reporting failure through their return value.
 */
#include "testing/test_support.h"

#include <shlobj.h>

#include <fstream>
#include <sstream>

#include "framework/library.h"
#include "framework/module.h"
#include "framework/reg_key.h"

namespace testing_support {
namespace {

// Joins suite, test, process id and a counter: test Load/0 of suite Reg in process 312 gives
// "Reg.Load_0.312.1" on the first call. The counter separates several objects within one test.
// Outside a running test the name starts with "global".
std::string UniqueName() {
  static LONG counter = 0;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
  for (char& c : name) {
    // Parameterized tests have a slash in their names, which would split the folder path into
    // levels.
    if (c == '/' || c == '\\') c = '_';
  }
  return name + "." + std::to_string(::GetCurrentProcessId()) + "." +
         std::to_string(::InterlockedIncrement(&counter));
}

// Works depth first, since RemoveDirectory only takes empty folders, and resets attributes because
// DeleteFile refuses read-only files. A missing path is no error; failures are not reported.
void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA((path + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      // Following these entries would recurse into the same folder again or climb to its parent.
      if (name == "." || name == "..") continue;
      const std::string child = path + "\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(child.c_str());
      }
    } while (::FindNextFileA(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryA(path.c_str());
}

}  // namespace

::testing::AssertionResult HrOk(HRESULT hr) {
  if (SUCCEEDED(hr)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "hr=0x" << std::hex << static_cast<unsigned long>(hr);
}

ScratchKey::ScratchKey() : path_("Software\\DeploymentTests\\" + UniqueName()) {
  fw::RegKey::DeleteTree(HKEY_CURRENT_USER, path_);
}

ScratchKey::~ScratchKey() {
  fw::RegKey::DeleteTree(HKEY_CURRENT_USER, path_);
  fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, path_);
}

TempDir::TempDir() {
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  std::string base = temp;
  // GetTempPath ends its result with a backslash, and one is added below.
  if (!base.empty() && base.back() == '\\') base.pop_back();
  path_ = base + "\\dt." + UniqueName();
  RemoveTree(path_);
  ::CreateDirectoryA(path_.c_str(), nullptr);
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::WriteFile(const std::string& name, const std::string& content) const {
  const std::string path = Join(name);
  // Join puts in a backslash, so one is found; the name "a\b.txt" creates the subfolder a.
  const size_t slash = path.find_last_of('\\');
  ::SHCreateDirectoryExA(nullptr, path.substr(0, slash).c_str(), nullptr);
  std::ofstream out(path, std::ios::binary);
  out << content;
  return path;
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const std::string& path, const std::string& content) {
  const fw::UniqueHandle file(
      ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
         written == content.size();
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Also false when the key exists but cannot be opened for reading.
bool KeyExists(HKEY root, const std::string& path) {
  fw::RegKey key;
  return SUCCEEDED(key.Open(root, path, KEY_READ));
}

std::string ExecutableDir() {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir = path;
  return dir.substr(0, dir.find_last_of('\\'));
}

bool LanguageModule::Load(const std::string& product, const std::string& language) {
  // Done first, so a failed load does not leave the previous module serving texts.
  reset();
  module_ = fw::LoadResourceLibrary(ExecutableDir() + "\\" + product + "." + language + ".nls");
  if (module_) fw::Module::SetResourceHandle(module_.get());
  return static_cast<bool>(module_);
}

void LanguageModule::reset() {
  if (!module_) return;
  // Cleared before the library is unloaded, so the resource handle does not outlive its module.
  fw::Module::SetResourceHandle(nullptr);
  module_.reset();
}

}  // namespace testing_support
