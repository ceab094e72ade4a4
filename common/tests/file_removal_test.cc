#include "common/file_removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/pending_operations.h"
#include "framework/unique_resource.h"
#include "testing/test_support.h"

namespace common {
namespace {

using std::string_literals::operator""s;
using testing_support::FileExists;
using testing_support::ReadFileText;
using testing_support::TempDir;

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";

bool IsDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens `path` without sharing, so that it cannot be deleted while held.
fw::UniqueHandle Lock(const std::string& path) {
  return fw::UniqueHandle(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string ShortPath(const std::string& path) {
  char buffer[MAX_PATH] = {};
  ::GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
  return buffer;
}

std::string WininitPath() {
  char buffer[MAX_PATH] = {};
  ::GetWindowsDirectoryA(buffer, MAX_PATH);
  return std::string(buffer) + "\\wininit.ini";
}

// The strings of the pending list, read through the narrow API.
std::vector<std::string> PendingStrings() {
  std::vector<std::string> strings;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return strings;
  }
  DWORD size = 0;
  std::string data;
  if (::RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) ==
      ERROR_SUCCESS) {
    data.assign(size, '\0');
    ::RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(&data[0]), &size);
    data.resize(size);
  }
  ::RegCloseKey(key);
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t end = std::min(data.find('\0', pos), data.size());
    strings.push_back(data.substr(pos, end - pos));
    pos = end + 1;
  }
  return strings;
}

void SetPendingData(const std::string& data) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                             reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
}

// Sources in the pending list that name `path` (in any case), each followed
// by an empty destination.
int PendingDeletionsOf(const std::string& path) {
  const std::vector<std::string> strings = PendingStrings();
  const std::string lower = ToLowerAscii(path);
  int count = 0;
  for (size_t i = 0; i < strings.size(); ++i) {
    const std::string entry = ToLowerAscii(strings[i]);
    if (entry.size() >= lower.size() && entry.compare(entry.size() - lower.size(), lower.size(), lower) == 0) {
      ++count;
      EXPECT_TRUE(i + 1 < strings.size() && strings[i + 1].empty()) << entry;
    }
  }
  return count;
}

// Saves the machine's pending list and wininit.ini and puts them back; logs
// into a file of its own; leaves the platform family as it was.
class FileRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD size = 0;
    pending_saved_ = ::RegQueryValueExW(key, kPendingValue, nullptr, &pending_type_, nullptr,
                                        &size) == ERROR_SUCCESS;
    if (pending_saved_) {
      pending_data_.resize(size);
      ::RegQueryValueExW(key, kPendingValue, nullptr, &pending_type_,
                         reinterpret_cast<BYTE*>(&pending_data_[0]), &size);
    }
    ::RegCloseKey(key);
    wininit_existed_ = FileExists(WininitPath());
    if (wininit_existed_) wininit_text_ = ReadFileText(WininitPath());

    log_path_ = temp_.Join("removal.log");
    log_.reset(::CreateFileA(log_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(log_);
    SetCurrentLog(log_.get());
  }

  void TearDown() override {
    SetCurrentLog(nullptr);
    log_.reset();
    SetPlatformFamilyForTesting(std::nullopt);
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    if (pending_saved_) {
      ::RegSetValueExW(key, kPendingValue, 0, pending_type_,
                       reinterpret_cast<const BYTE*>(pending_data_.data()),
                       static_cast<DWORD>(pending_data_.size()));
    } else {
      ::RegDeleteValueW(key, kPendingValue);
    }
    ::RegCloseKey(key);
    ::DeleteFileA(WininitPath().c_str());
    if (wininit_existed_) WriteWininit(wininit_text_);
  }

  std::string Log() const { return ReadFileText(log_path_); }

  static void WriteWininit(const std::string& text) {
    fw::UniqueHandle file(::CreateFileA(WininitPath().c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

  TempDir temp_;

 private:
  bool pending_saved_ = false;
  DWORD pending_type_ = 0;
  std::string pending_data_;
  bool wininit_existed_ = false;
  std::string wininit_text_;
  std::string log_path_;
  fw::UniqueHandle log_;
};

TEST_F(FileRemovalTest, MissingAndFreeFiles) {
  EXPECT_EQ(DeleteFileOrScheduleAtRestart(temp_.Join("missing.dll")), 0);
  EXPECT_EQ(Log(), "");
  const std::string path = temp_.WriteFile("free.dll", "x");
  EXPECT_EQ(DeleteFileOrScheduleAtRestart(path), 0);
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(Log(), "      DeleteFile was called and returned: 1. OK.\r\n");
}

TEST_F(FileRemovalTest, LockedFileIsScheduledOnceAndTakenOutAgain) {
  const std::string path = temp_.WriteFile("Locked File.dll", "x");
  const fw::UniqueHandle lock = Lock(path);
  ASSERT_TRUE(lock);

  EXPECT_EQ(DeleteFileOrScheduleAtRestart(path), 1);
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(PendingDeletionsOf(path), 1);
  const std::vector<std::string> pending = PendingStrings();
  EXPECT_NE(std::find(pending.begin(), pending.end(), "\\??\\" + path), pending.end());
  const std::string log = Log();
  EXPECT_NE(log.find("      SetFileToDeleteAfterReboot called for: " + path + ".\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("      [" + path + "] DeleteFile was called and returned: 0. GetLastError() = " +
                     std::to_string(ERROR_SHARING_VIOLATION) + " - Will delete after reboot\r\n"),
            std::string::npos)
      << log;

  EXPECT_TRUE(SetFileToDeleteAfterReboot(path));
  EXPECT_EQ(PendingDeletionsOf(path), 1);

  EXPECT_TRUE(RemoveFileFromPendingFileOperations(path));
  EXPECT_EQ(PendingDeletionsOf(path), 0);
  EXPECT_NE(Log().find("      RemoveFileFromPendingFileOperations called for: " +
                       ToLowerAscii(path) + " - short name: " + ToLowerAscii(ShortPath(path)) +
                       ".\r\n          Found file. -- Will be removed.\r\n"),
            std::string::npos);
}

TEST_F(FileRemovalTest, PendingEntriesKeptAreWrittenBackInLowerCase) {
  const std::string real = temp_.WriteFile("A Long Name.dll", "x");
  const std::string short_form = ShortPath(real);
  SetPendingData("\\??\\C:\\Program Files\\X\\A.DLL\0\0"
                 "\\??\\C:\\Old\\B.DLL\0\\??\\C:\\New\\B.DLL\0"
                 "\\??\\"s + short_form + "\0\0"s);
  RemoveFileFromPendingFileOperations("c:\\program files\\x\\a.dll");
  RemoveFileFromPendingFileOperations(real);
  EXPECT_EQ(PendingStrings(), (std::vector<std::string>{"", "", "\\??\\c:\\old\\b.dll",
                                                        "\\??\\c:\\new\\b.dll", "", ""}));
}

TEST_F(FileRemovalTest, OversizedPendingListStaysUntouched) {
  std::string data;
  while (data.size() <= kMaxPendingListBytes) data += "\\??\\C:\\Some\\Other\\File.dll\0\0"s;
  data += "\\??\\C:\\X\\A.DLL\0\0"s;
  SetPendingData(data);
  RemoveFileFromPendingFileOperations("c:\\x\\a.dll");
  EXPECT_EQ(PendingDeletionsOf("c:\\x\\a.dll"), 1);
  EXPECT_EQ(PendingStrings().front(), "\\??\\C:\\Some\\Other\\File.dll");
}

TEST_F(FileRemovalTest, DirectoryCounts) {
  struct Case {
    const char* name;
    const char* locked;  // below the top directory, or null
    int count;
  } cases[] = {
      {"free", nullptr, 0},
      {"top", "locked.dll", 2},
      {"deeper", "sub\\locked.dll", 3},
  };
  for (const Case& c : cases) {
    const std::string top = temp_.Join(c.name);
    temp_.WriteFile(std::string(c.name) + "\\a.txt", "a");
    temp_.WriteFile(std::string(c.name) + "\\sub\\b.txt", "b");
    temp_.WriteFile(std::string(c.name) + "\\other\\deep\\c.txt", "c");
    fw::UniqueHandle lock;
    if (c.locked) {
      lock = Lock(temp_.WriteFile(std::string(c.name) + "\\" + c.locked, "x"));
      ASSERT_TRUE(lock);
    }
    EXPECT_EQ(DeleteDirectoryRecursive(top), c.count) << c.name;
    EXPECT_FALSE(FileExists(top + "\\a.txt")) << c.name;
    EXPECT_FALSE(FileExists(top + "\\sub\\b.txt")) << c.name;
    EXPECT_FALSE(IsDirectory(top + "\\other")) << c.name;
    EXPECT_EQ(IsDirectory(top), c.locked != nullptr) << c.name;
    if (c.locked) {
      EXPECT_EQ(PendingDeletionsOf(top + "\\" + c.locked), 1) << c.name;
      EXPECT_EQ(PendingDeletionsOf(top), 1) << c.name;
    }
  }
  EXPECT_NE(Log().find("        DeleteDirectoryRecursive called for [" + temp_.Join("free") +
                       "]\r\n"),
            std::string::npos);
  EXPECT_EQ(DeleteDirectoryRecursive(temp_.Join("missing")), 0);
}

TEST_F(FileRemovalTest, LanguageVariants) {
  for (const char* code : {"deu", "eng", "prt"}) temp_.WriteFile(std::string("x.") + code + ".nls", "x");
  const fw::UniqueHandle lock = Lock(temp_.WriteFile("x.fra.nls", "x"));
  EXPECT_EQ(DeleteLanguageVariants(temp_.Join("x.$LANGUAGE_CODE$.nls")), 1);
  for (const char* code : {"deu", "eng", "prt"}) {
    EXPECT_FALSE(FileExists(temp_.Join(std::string("x.") + code + ".nls"))) << code;
  }
  EXPECT_TRUE(FileExists(temp_.Join("x.fra.nls")));
}

class Windows9xRemovalTest : public FileRemovalTest {
 protected:
  void SetUp() override {
    FileRemovalTest::SetUp();
    SetPlatformFamilyForTesting(PlatformFamily::kWindows9x);
    ::DeleteFileA(WininitPath().c_str());
  }
};

TEST_F(Windows9xRemovalTest, SchedulesInWininit) {
  ASSERT_TRUE(IsWindows9x());
  const std::string path = temp_.WriteFile("Locked File.dll", "x");
  const std::string line = "\r\nNUL=" + ShortPath(path) + "\r\n";
  const fw::UniqueHandle lock = Lock(path);

  // A missing file is created holding just the section and the line.
  EXPECT_EQ(DeleteFileOrScheduleAtRestart(path), 1);
  EXPECT_EQ(ReadFileText(WininitPath()), "\r\n[rename]\r\n" + line);

  // Scheduling again lists the file once: the old line goes, the blank line
  // in front of it stays.
  EXPECT_TRUE(SetFileToDeleteAfterReboot(path));
  EXPECT_EQ(ReadFileText(WininitPath()), "\r\n[rename]" + line + "\r\n\r\n");

  // Without the section the other sections stay.
  WriteWininit("[boot]\r\nshell=x\r\n");
  EXPECT_TRUE(SetFileToDeleteAfterReboot(path));
  EXPECT_EQ(ReadFileText(WininitPath()), "[boot]\r\nshell=x\r\n\r\n[rename]\r\n" + line);
}

TEST_F(Windows9xRemovalTest, RemovesExactlyOneLine) {
  const std::string path = temp_.WriteFile("Some Library.dll", "x");
  const std::string before = "[boot]\r\nshell=x\r\n[rename]\r\nNUL=C:\\A.DLL\r\n";
  const std::string after = "NUL=C:\\B.DLL\r\n";
  WriteWininit(before + "NUL=" + ShortPath(path) + "\r\n" + after);
  EXPECT_TRUE(RemoveFileFromPendingFileOperations(path));
  EXPECT_EQ(ReadFileText(WininitPath()), before + after);
  // Nothing listed: the file is not rewritten.
  EXPECT_TRUE(RemoveFileFromPendingFileOperations(path));
  EXPECT_EQ(ReadFileText(WininitPath()), before + after);
  ::DeleteFileA(WininitPath().c_str());
  EXPECT_TRUE(RemoveFileFromPendingFileOperations(path));
  EXPECT_FALSE(FileExists(WininitPath()));
}

TEST_F(Windows9xRemovalTest, OversizedWininitStaysUntouched) {
  const std::string path = temp_.WriteFile("Big.dll", "x");
  std::string text = "[rename]\r\nNUL=" + ShortPath(path) + "\r\n";
  while (text.size() <= kMaxPendingListBytes) text += "NUL=C:\\SOME\\OTHER.DLL\r\n";
  WriteWininit(text);
  EXPECT_TRUE(RemoveFileFromPendingFileOperations(path));
  EXPECT_FALSE(SetFileToDeleteAfterReboot(path));
  EXPECT_EQ(ReadFileText(WininitPath()), text);
}

}  // namespace
}  // namespace common
