// Shared pieces of the installing tests: packages built with the format
// writer, a sink that records what it is told, and a product of its own.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/install_records.h"
#include "framework/bstr.h"
#include "framework/com_object.h"
#include "framework/reg_key.h"
#include "package-handler/format/package_file.h"
#include "package-handler/format/tests/package_builder.h"
#include "package-handler/tests/package_test_support.h"
#include "testing/recording_sink.h"
#include "testing/test_support.h"
#include "tarvik.h"

namespace unpack_test {

struct TestEntry {
  std::string name;
  std::string content;
  uint32_t flags = 0;
  uint32_t version_ms = 0;
  uint32_t version_ls = 0;
  uint64_t last_write = 0x01D0000000000000ull;
};

// The bytes of a version 2 package.
inline std::string PackageBytes(const std::string& manifest, const std::vector<TestEntry>& entries) {
  std::vector<package_format::SourceFile> files;
  for (const TestEntry& e : entries) {
    package_format::SourceFile file;
    file.entry.Name = e.name;
    file.entry.Flags = e.flags;
    file.entry.FileVersionMS = e.version_ms;
    file.entry.FileVersionLS = e.version_ls;
    file.entry.CreationTime = e.last_write;
    file.entry.LastWriteTime = e.last_write;
    file.entry.LastAccessTime = e.last_write;
    file.content = e.content;
    files.push_back(file);
  }
  std::vector<uint8_t> out;
  EXPECT_EQ(package_format::BuildPackage(manifest, files, &out), package_format::PackageStatus::kOk);
  return std::string(out.begin(), out.end());
}

using RecordingSink = testing_support::RecordingSink;

// A product key of the test's own, its records removed before and after.
class ScratchProduct {
 public:
  explicit ScratchProduct(const testing_support::ScratchKey& key)
      : name_("UnpackTest." + key.path().substr(key.path().rfind('\\') + 1)) {
    Clean();
  }
  ~ScratchProduct() { Clean(); }
  const std::string& name() const { return name_; }

 private:
  void Clean() const {
    fw::RegKey::DeleteTree(HKEY_CURRENT_USER, common::RecordRootPath(name_));
    fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, common::RecordRootPath(name_));
  }
  std::string name_;
};

inline bool ReadString(HKEY root, const std::string& key_path, const std::string& name,
                       std::string* value) {
  fw::RegKey key;
  return SUCCEEDED(key.Open(root, key_path)) && SUCCEEDED(key.ReadString(name, value));
}

// The value `name` of `key_path`, "<missing>" when it cannot be read.
inline std::string StringOrMissing(HKEY root, const std::string& key_path, const std::string& name) {
  std::string value;
  return ReadString(root, key_path, name, &value) ? value : "<missing>";
}

// The Unix path of a Windows path, "" when Wine gives none.
inline std::string UnixPath(const std::string& windows_path) {
  using ToUnix = char*(CDECL*)(const WCHAR*);
  const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!to_unix) return "";
  const std::wstring wide(windows_path.begin(), windows_path.end());
  char* unix_path = to_unix(wide.c_str());
  if (!unix_path) return "";
  std::string result = unix_path;
  ::HeapFree(::GetProcessHeap(), 0, unix_path);
  return result;
}

// Runs `command` (no double quotes in it) with the Unix shell and returns its
// exit status; -1 when it did not end within ten seconds. Wine starts Unix programs but cannot wait
// for them, so the status comes back through a file.
inline int RunUnixShell(const std::string& command) {
  static int counter = 0;
  const std::string done = "/tmp/tarvik-shell." + std::to_string(::GetCurrentProcessId()) + "." +
                           std::to_string(++counter);
  std::string line = "Z:\\bin\\sh -c \"(" + command + ") >/dev/null 2>&1; echo $? >" + done +
                     ".part && mv " + done + ".part " + done + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return -1;
  }
  if (process.hProcess) ::CloseHandle(process.hProcess);
  if (process.hThread) ::CloseHandle(process.hThread);
  std::string windows_done = "Z:" + done;
  for (char& c : windows_done) c = c == '/' ? '\\' : c;
  for (int i = 0; i < 200; ++i) {
    if (testing_support::FileExists(windows_done)) {
      const int status = std::atoi(testing_support::ReadFileText(windows_done).c_str());
      ::DeleteFileA(windows_done.c_str());
      return status;
    }
    ::Sleep(50);
  }
  return -1;
}

// A tmpfs of `kilobytes` mounted on a fresh folder under /tmp (Z:\tmp\...)
// for the object's lifetime. Mounting needs root: mounted() tells.
class SmallFilesystem {
 public:
  explicit SmallFilesystem(int kilobytes)
      : unix_path_("/tmp/tarvik-small." + std::to_string(::GetCurrentProcessId())) {
    mounted_ = RunUnixShell("test $(id -u) -eq 0 && mkdir -p " + unix_path_ +
                            " && mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k tmpfs " +
                            unix_path_) == 0;
    path_ = "Z:" + unix_path_;
    for (char& c : path_) c = c == '/' ? '\\' : c;
  }
  ~SmallFilesystem() {
    if (mounted_) RunUnixShell("umount -l " + unix_path_ + " && rmdir " + unix_path_);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }  // Windows path

 private:
  std::string unix_path_;
  std::string path_;
  bool mounted_ = false;
};

}  // namespace unpack_test
