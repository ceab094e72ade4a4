/*
 * Exercises file removal against the real system: files are held open so that they cannot be
 * deleted, and the tests then check what was scheduled for the next restart. The schedule is read
 * back directly from the Session Manager registry value or, with the platform family overridden to
 * Windows 9x, from wininit.ini. Both are machine-wide, so the fixture saves them before each test
 * and restores them afterwards. Return values, exact log text and the untouched remainder of the
 * schedule are all part of what is checked.
 */
#include "common/file_removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/pending_deletion_list.h"
#include "common/pending_operations.h"
#include "framework/bstr.h"
#include "framework/reg_key.h"
#include "framework/unique_resource.h"
#include "testing/test_support.h"

namespace common {
namespace {

using std::string_literals::operator""s;
using testing_support::FileExists;
using testing_support::HrOk;
using testing_support::ReadFileText;
using testing_support::TempDir;

constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

// Opens the key with full access, since the tests also write and delete the value. A failed open
// is reported but does not stop the test; the key is returned anyway.
fw::RegKey SessionManager() {
  fw::RegKey key;
  EXPECT_TRUE(HrOk(key.Open(HKEY_LOCAL_MACHINE, kSessionManager, KEY_ALL_ACCESS)));
  return key;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens `path` without sharing, so that it cannot be deleted while held.
fw::UniqueHandle Lock(const std::string& path) {
  return fw::UniqueHandle(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
}

// GetShortPathName works only for a path that exists, so the file has to be there when this is
// called; otherwise the result is "".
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

// The raw UTF-16 data of the pending list ("" when there is none).
std::wstring PendingData() {
  std::wstring data;
  SessionManager().ReadMultiString(kPendingValue, 1 << 20, &data);
  return data;
}

// A failing ASSERT leaves only this helper, not the test that called it; the test goes on with the
// old list.
void SetPendingData(const std::wstring& data) {
  ASSERT_TRUE(HrOk(SessionManager().WriteMultiString(kPendingValue, data)));
}

// The strings of the pending list.
std::vector<std::string> PendingStrings() {
  const std::wstring data = PendingData();
  std::vector<std::string> strings;
  size_t pos = 0;
  while (pos < data.size()) {
    // A last string without a terminator makes find return npos; the clamp to the data size keeps
    // that string and then ends the loop.
    const size_t end = std::min(data.find(L'\0', pos), data.size());
    strings.push_back(fw::Narrow(data.data() + pos, end - pos));
    pos = end + 1;
  }
  return strings;
}

// Deletions in the pending list of exactly `path` (in any case).
int PendingDeletionsOf(const std::string& path) {
  const std::wstring data = PendingData();
  // The cast relies on wchar_t being 16 bits wide, as it is on Windows; the same holds for the way
  // back below.
  const std::u16string list(reinterpret_cast<const char16_t*>(data.data()), data.size());
  int count = 0;
  for (const auto& deletion : FindPendingDeletions(list)) {
    const std::wstring listed(reinterpret_cast<const wchar_t*>(deletion.path.data()),
                              deletion.path.size());
    if (ToLowerAscii(fw::Narrow(listed.data(), listed.size())) == ToLowerAscii(path)) ++count;
  }
  return count;
}

// Makes `link` in `directory` a Linux symbolic link to `target` (relative to
// `directory`), which Wine shows as a reparse point. Wine starts Linux
// programs like Windows ones, but gives no process handle to wait on.
bool MakeLinuxSymlink(const std::string& directory, const std::string& target,
                      const std::string& link) {
  // Z: is Wine's default drive for the Linux root. The names are not quoted, so neither `target`
  // nor `link` may contain a blank.
  std::string command = "Z:\\usr\\bin\\ln -s " + target + " " + link;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                        directory.c_str(), &startup, &process)) {
    return false;
  }
  const fw::UniqueHandle process_handle(process.hProcess);
  const fw::UniqueHandle thread_handle(process.hThread);
  // Waits for the result instead of the process: up to 200 tries 50 ms apart, about 10 seconds,
  // until the link shows up.
  for (int i = 0; i < 200; ++i) {
    if (::GetFileAttributesA((directory + "\\" + link).c_str()) != INVALID_FILE_ATTRIBUTES) {
      return true;
    }
    ::Sleep(50);
  }
  return false;
}

// Saves the machine's pending list and wininit.ini and puts them back; logs
// into a file of its own; leaves the platform family as it was.
class FileRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The saving comes before the ASSERT below, because TearDown runs even after a failed SetUp
    // and would then restore from whatever was saved. A value that cannot be read is taken as
    // absent.
    pending_saved_ = SUCCEEDED(SessionManager().ReadMultiString(kPendingValue, 1 << 20,
                                                                &pending_data_));
    wininit_existed_ = FileExists(WininitPath());
    if (wininit_existed_) wininit_text_ = ReadFileText(WininitPath());

    log_path_ = temp_.Join("removal.log");
    log_ = std::make_unique<LogFile>(log_path_);
    ASSERT_TRUE(log_->is_open());
  }

  void TearDown() override {
    log_.reset();
    // Ends the override that Windows9xRemovalTest sets, so that it does not leak into the tests
    // that follow in the same process.
    SetPlatformFamilyForTesting(std::nullopt);
    if (pending_saved_) {
      SetPendingData(pending_data_);
    } else {
      // There was no readable value before the test, so the one a test may have left is removed
      // rather than written back as an empty list.
      SessionManager().DeleteValue(kPendingValue);
    }
    ::DeleteFileA(WininitPath().c_str());
    // The file is deleted first in any case, so one that a test created does not outlive it when
    // the machine had none.
    if (wininit_existed_) WriteWininit(wininit_text_);
  }

  std::string Log() const { return ReadFileText(log_path_); }
  LogFile* log() const { return log_.get(); }

  // CREATE_ALWAYS replaces the whole file, so a test knows its exact content afterwards.
  static void WriteWininit(const std::string& text) {
    fw::UniqueHandle file(::CreateFileA(WininitPath().c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

  // Declared before log_ and therefore destroyed after it, as the log file lies in this directory.
  TempDir temp_;

 private:
  bool pending_saved_ = false;
  std::wstring pending_data_;
  bool wininit_existed_ = false;
  std::string wininit_text_;
  std::string log_path_;
  std::unique_ptr<LogFile> log_;
};

TEST_F(FileRemovalTest, MissingAndFreeFiles) {
  // The return value counts what is left for the restart. A missing file gives 0, as a deleted one
  // does, but without a log line.
  EXPECT_EQ(DeleteFileOrScheduleAtRestart(temp_.Join("missing.dll"), log()), 0);
  EXPECT_EQ(Log(), "");
  const std::string path = temp_.WriteFile("free.dll", "x");
  EXPECT_EQ(DeleteFileOrScheduleAtRestart(path, log()), 0);
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(Log(), "      DeleteFile was called and returned: 1. OK.\r\n");
}

TEST_F(FileRemovalTest, LockedFileIsScheduledOnceAndTakenOutAgain) {
  const std::string path = temp_.WriteFile("Locked File.dll", "x");
  // Held to the end of the test, so every call below meets a file that is still in use.
  const fw::UniqueHandle lock = Lock(path);
  ASSERT_TRUE(lock);

  EXPECT_EQ(DeleteFileOrScheduleAtRestart(path, log()), 1);
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(PendingDeletionsOf(path), 1);
  const std::vector<std::string> pending = PendingStrings();
  EXPECT_NE(std::find(pending.begin(), pending.end(), "\\??\\" + path), pending.end());
  const std::string text = Log();
  EXPECT_NE(text.find("      SetFileToDeleteAfterReboot called for: " + path + ".\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("      [" + path + "] DeleteFile was called and returned: 0. GetLastError() = " +
                      std::to_string(ERROR_SHARING_VIOLATION) + " - Will delete after reboot\r\n"),
            std::string::npos)
      << text;

  // Scheduling a file that is already listed still succeeds, but must not add a second pair.
  EXPECT_TRUE(SetFileToDeleteAfterReboot(path, log()));
  EXPECT_EQ(PendingDeletionsOf(path), 1);

  RemoveFileFromPendingFileOperations(path, log());
  EXPECT_EQ(PendingDeletionsOf(path), 0);
  // The log shows both names in lower case, and the short one is looked up while the locked file
  // still exists.
  EXPECT_NE(Log().find("      RemoveFileFromPendingFileOperations called for: " +
                       ToLowerAscii(path) + " - short name: " + ToLowerAscii(ShortPath(path)) +
                       ".\r\n          Found file. -- Will be removed.\r\n"),
            std::string::npos);
}

// Only whole-path deletions of ours go; everything else stays unit for unit,
// also text that has no form in the ANSI code page.
TEST_F(FileRemovalTest, CancelRemovesOnlyOurDeletionPairs) {
  const std::string real = temp_.WriteFile("A Long Name.dll", "x");
  const std::wstring short_form = fw::Widen(ShortPath(real));
  // Holds characters outside ASCII; a trip through the ANSI code page could change them, and the
  // comparison below would notice.
  const std::wstring foreign = L"\\??\\C:\\Donn\u00e9es\\\u65e5\u672c.dll\0\0"s;
  // Our path is the destination here, and the "!" means that an existing file is replaced.
  // Removing this pair would lose a rename, not a deletion.
  const std::wstring rename_to_ours = L"\\??\\C:\\Tmp\\New.dll\0!\\??\\C:\\X\\A.DLL\0"s;
  // Our path is the source, but the second string is not empty, so this is a rename as well.
  const std::wstring ours_renamed = L"\\??\\C:\\X\\A.DLL\0\\??\\C:\\Y\\A.DLL\0"s;
  // Contains our path in the middle of a longer one, which a plain substring search would wrongly
  // hit.
  const std::wstring longer = L"\\??\\D:\\Backup\\C:\\X\\A.DLL.OLD\0\0"s;
  // Each part holds whole pairs, so the joined list stays aligned. The s suffix on the literals
  // keeps the embedded NULs, which the pairs depend on.
  const std::wstring others = foreign + rename_to_ours + ours_renamed + longer;
  // `data` is the list before the call and `expected` the list after it. In "every deletion of
  // ours" the two leading pairs differ only in case, so both go, the count is 2 and `others`
  // remains.
  struct Case {
    const char* name;
    std::wstring data;
    std::string path;
    int cancelled;
    std::wstring expected;
  } cases[] = {
      {"long form with prefix", L"\\??\\C:\\X\\A.DLL\0\0"s + others + L"\0"s, "c:\\x\\a.dll", 1,
       others + L"\0"s},
      {"without prefix", others + L"c:\\X\\a.dll\0\0"s, "C:\\X\\A.DLL", 1, others},
      {"short form", others + L"\\??\\"s + short_form + L"\0\0"s, real, 1, others},
      {"every deletion of ours", L"\\??\\c:\\x\\a.dll\0\0\\??\\C:\\X\\A.DLL\0\0"s + others,
       "c:\\x\\a.dll", 2, others},
      {"no match writes nothing", others + L"\\??\\C:\\Other.dll\0\0\0"s, "c:\\x\\a.dll", 0,
       others + L"\\??\\C:\\Other.dll\0\0\0"s},
  };
  for (const Case& c : cases) {
    SetPendingData(c.data);
    EXPECT_EQ(PendingDeletionList(log()).Cancel(c.path), c.cancelled) << c.name;
    EXPECT_TRUE(PendingData() == c.expected) << c.name;
  }
}

// One read per run; a match writes the current list, not the loaded one.
TEST_F(FileRemovalTest, PendingDeletionListKeepsEntriesAddedAfterLoading) {
  SetPendingData(L""s);
  EXPECT_TRUE(PendingDeletionList(log()).empty());
  SetPendingData(L"\\??\\C:\\X\\A.DLL\0\0\\??\\C:\\X\\B.DLL\0\0"s);
  // Loads the list with A and B; the value is then replaced behind its back by one that also holds
  // Later.dll.
  PendingDeletionList list(log());
  EXPECT_FALSE(list.empty());
  const std::wstring added = L"\\??\\C:\\Added\\Later.dll\0\0"s;
  SetPendingData(L"\\??\\C:\\X\\A.DLL\0\0\\??\\C:\\X\\B.DLL\0\0"s + added);
  EXPECT_EQ(list.Cancel("c:\\x\\missing.dll"), 0);
  // Has to drop A from the value as it is now. Writing back the loaded copy would lose Later.dll.
  EXPECT_EQ(list.Cancel("c:\\x\\a.dll"), 1);
  // The entry is gone after the first call, so cancelling it again finds nothing.
  EXPECT_EQ(list.Cancel("c:\\x\\a.dll"), 0);
  EXPECT_EQ(list.Cancel("c:\\x\\b.dll"), 1);
  EXPECT_TRUE(PendingData() == added);
  // Exactly two lines for four calls: the two that matched nothing leave no trace in the log.
  EXPECT_EQ(Log(), "          Found file. -- Will be removed.\r\n"
                   "          Found file. -- Will be removed.\r\n");
}

TEST_F(FileRemovalTest, OversizedPendingListStaysUntouched) {
  std::wstring data;
  // Stops at the first size above the limit. Our own deletion is appended after that, so the list
  // does hold a match and only its size keeps it from being changed.
  while (data.size() * sizeof(wchar_t) <= kMaxPendingListBytes) {
    data += L"\\??\\C:\\Some\\Other\\File.dll\0\0"s;
  }
  data += L"\\??\\C:\\X\\A.DLL\0\0"s;
  SetPendingData(data);
  RemoveFileFromPendingFileOperations("c:\\x\\a.dll", log());
  EXPECT_TRUE(PendingData() == data);
}

TEST_F(FileRemovalTest, DirectoryCounts) {
  struct Case {
    const char* name;
    const char* locked;  // below the top directory, or null
    // The locked file and each directory above it, up to the top, count as one each. "deeper"
    // gives 3: locked.dll, sub and the top directory; a.txt, b.txt and the branch "other" are
    // deleted at once and add nothing.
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
    // Declared inside the loop, so the lock is released before the next case starts.
    fw::UniqueHandle lock;
    if (c.locked) {
      lock = Lock(temp_.WriteFile(std::string(c.name) + "\\" + c.locked, "x"));
      ASSERT_TRUE(lock);
    }
    EXPECT_EQ(DeleteDirectoryRecursive(top, log()), c.count) << c.name;
    EXPECT_FALSE(FileExists(top + "\\a.txt")) << c.name;
    EXPECT_FALSE(FileExists(top + "\\sub\\b.txt")) << c.name;
    EXPECT_FALSE(IsDirectory(top + "\\other")) << c.name;
    // The top directory stays exactly when something below it is locked.
    EXPECT_EQ(IsDirectory(top), c.locked != nullptr) << c.name;
    if (c.locked) {
      EXPECT_EQ(PendingDeletionsOf(top + "\\" + c.locked), 1) << c.name;
      // The directory itself has to be scheduled too, and only once, or it would be left behind
      // empty after the restart.
      EXPECT_EQ(PendingDeletionsOf(top), 1) << c.name;
    }
  }
  EXPECT_NE(Log().find("        DeleteDirectoryRecursive called for [" + temp_.Join("free") +
                       "]\r\n"),
            std::string::npos);
  EXPECT_EQ(DeleteDirectoryRecursive(temp_.Join("missing"), log()), 0);
}

// A link inside the tree, or the tree itself being a link, is never entered:
// what it points to stays. (Windows removes such a link at once; Wine cannot
// remove a link to a directory that holds files, so it is scheduled there.)
TEST_F(FileRemovalTest, DirectoryLinksAreNotEntered) {
  const std::string kept = temp_.WriteFile("outside\\precious.txt", "keep");
  temp_.WriteFile("tree\\a.txt", "a");
  temp_.WriteFile("tree\\sub\\b.txt", "b");
  // The target is relative to tree\sub, so two steps up lead to the temporary directory that holds
  // "outside".
  ASSERT_TRUE(MakeLinuxSymlink(temp_.Join("tree\\sub"), "../../outside", "link"));
  // Without the reparse attribute the test would prove nothing about links. The attributes are
  // known to be valid here, since MakeLinuxSymlink returned true only after reading them.
  ASSERT_TRUE(::GetFileAttributesA(temp_.Join("tree\\sub\\link").c_str()) &
              FILE_ATTRIBUTE_REPARSE_POINT);
  // The count is not checked, because it depends on whether the system can remove the link at
  // once.
  DeleteDirectoryRecursive(temp_.Join("tree"), log());
  EXPECT_FALSE(FileExists(temp_.Join("tree\\a.txt")));
  EXPECT_FALSE(FileExists(temp_.Join("tree\\sub\\b.txt")));
  EXPECT_TRUE(FileExists(kept));
  // Catches a walk that entered the link but failed to delete the file, which the check for its
  // existence alone would miss.
  EXPECT_EQ(Log().find("precious"), std::string::npos);

  // This time the path passed in is itself the link, which a check made only on the entries found
  // during the walk would miss.
  ASSERT_TRUE(MakeLinuxSymlink(temp_.path(), "outside", "top-link"));
  DeleteDirectoryRecursive(temp_.Join("top-link"), log());
  EXPECT_TRUE(FileExists(kept));
  EXPECT_EQ(Log().find("precious"), std::string::npos);
}

TEST_F(FileRemovalTest, RootsAndDrivesAreRefused) {
  for (const char* path : {"", "\\", "C:", "C:\\", "c:\\\\", "\\\\server\\share", "\\\\server\\share\\"}) {
    EXPECT_EQ(DeleteDirectoryRecursive(path, log()), 0) << path;
  }
  // A 0 is also what a complete deletion returns, so the empty log is what shows the refusal: an
  // accepted directory is logged by name.
  EXPECT_EQ(Log(), "");
}

TEST_F(FileRemovalTest, LanguageVariants) {
  for (const char* code : {"deu", "eng", "prt"}) temp_.WriteFile(std::string("x.") + code + ".nls", "x");
  const fw::UniqueHandle lock = Lock(temp_.WriteFile("x.fra.nls", "x"));
  // The placeholder stands for each language code in turn. Of the four files three are deleted and
  // the locked French one is scheduled, hence 1.
  EXPECT_EQ(DeleteLanguageVariants(temp_.Join("x.$LANGUAGE_CODE$.nls"), log()), 1);
  for (const char* code : {"deu", "eng", "prt"}) {
    EXPECT_FALSE(FileExists(temp_.Join(std::string("x.") + code + ".nls"))) << code;
  }
  EXPECT_TRUE(FileExists(temp_.Join("x.fra.nls")));
}

class Windows9xRemovalTest : public FileRemovalTest {
 protected:
  void SetUp() override {
    // The base has to run first: it saves the machine's wininit.ini, which is deleted right after
    // it so that each test starts without one.
    FileRemovalTest::SetUp();
    SetPlatformFamilyForTesting(PlatformFamily::kWindows9x);
    ::DeleteFileA(WininitPath().c_str());
  }
};

TEST_F(Windows9xRemovalTest, SchedulesInWininit) {
  // Stops here if the override is not in effect, since the calls below would otherwise change the
  // registry list.
  ASSERT_TRUE(IsWindows9x());
  const std::string path = temp_.WriteFile("Locked File.dll", "x");
  // wininit.ini takes short names. The leading line break belongs to the text that is inserted,
  // which explains the blank lines in the results below.
  const std::string line = "\r\nNUL=" + ShortPath(path) + "\r\n";
  const fw::UniqueHandle lock = Lock(path);

  // A missing file is created holding just the section and the line.
  EXPECT_EQ(DeleteFileOrScheduleAtRestart(path, log()), 1);
  EXPECT_EQ(ReadFileText(WininitPath()), "\r\n[rename]\r\n" + line);

  // Scheduling again lists the file once: the old line goes, the blank line
  // in front of it stays.
  EXPECT_TRUE(SetFileToDeleteAfterReboot(path, log()));
  // Removing the old NUL= line leaves "[rename]" and two line ends. The new text goes in directly
  // behind "[rename]", so those two line ends now follow it.
  EXPECT_EQ(ReadFileText(WininitPath()), "\r\n[rename]" + line + "\r\n\r\n");

  // Without the section the other sections stay.
  WriteWininit("[boot]\r\nshell=x\r\n");
  EXPECT_TRUE(SetFileToDeleteAfterReboot(path, log()));
  EXPECT_EQ(ReadFileText(WininitPath()), "[boot]\r\nshell=x\r\n\r\n[rename]\r\n" + line);
}

TEST_F(Windows9xRemovalTest, RemovesExactlyOneLine) {
  const std::string path = temp_.WriteFile("Some Library.dll", "x");
  const std::string before = "[boot]\r\nshell=x\r\n[rename]\r\nNUL=C:\\A.DLL\r\n";
  const std::string after = "NUL=C:\\B.DLL\r\n";
  WriteWininit(before + "NUL=" + ShortPath(path) + "\r\n" + after);
  RemoveFileFromPendingFileOperations(path, log());
  // Compares the whole file, so a line end lost or doubled at the seam between the two parts would
  // show.
  EXPECT_EQ(ReadFileText(WininitPath()), before + after);
  // Nothing listed: the file is not rewritten.
  RemoveFileFromPendingFileOperations(path, log());
  EXPECT_EQ(ReadFileText(WininitPath()), before + after);
  ::DeleteFileA(WininitPath().c_str());
  RemoveFileFromPendingFileOperations(path, log());
  // Cancelling without a wininit.ini must not create one.
  EXPECT_FALSE(FileExists(WininitPath()));
}

// Only NUL= lines of [rename] naming the whole path, long or short, go.
TEST_F(Windows9xRemovalTest, CancelMatchesWholeNulLinesOnly) {
  const std::string path = temp_.WriteFile("Some Library.dll", "x");
  // Three near misses: the path under another section, a longer path that starts with it, and a
  // line that has it as the destination of a rename, since the form is destination=source.
  const std::string kept = "[boot]\r\nshell=" + path + "\r\n[rename]\r\nNUL=" + path +
                           ".old\r\n" + path + "=C:\\TMP\\NEW.DLL\r\n";
  WriteWininit(kept + "nul=" + ToLowerAscii(path) + "\r\nNUL=" + ShortPath(path) + "\r\n");
  // The long name in lower case behind "nul=" and the short name behind "NUL=" both match, hence
  // 2.
  EXPECT_EQ(PendingDeletionList(log()).Cancel(path), 2);
  EXPECT_EQ(ReadFileText(WininitPath()), kept);
}

TEST_F(Windows9xRemovalTest, OversizedWininitStaysUntouched) {
  const std::string path = temp_.WriteFile("Big.dll", "x");
  // Our line comes first, so a reader that cut the file off at the limit would still find it and
  // rewrite a shortened file.
  std::string text = "[rename]\r\nNUL=" + ShortPath(path) + "\r\n";
  while (text.size() <= kMaxPendingListBytes) text += "NUL=C:\\SOME\\OTHER.DLL\r\n";
  WriteWininit(text);
  RemoveFileFromPendingFileOperations(path, log());
  // Adding to a file over the limit is refused and reported as false, so the caller learns that
  // nothing was scheduled.
  EXPECT_FALSE(SetFileToDeleteAfterReboot(path, log()));
  EXPECT_EQ(ReadFileText(WininitPath()), text);
}

}  // namespace
}  // namespace common
