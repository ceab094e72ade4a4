/*
 * Checks which registry switch makes OpenInstallLog hand out a handle, and what bytes
 * WriteTraceLine leaves in the file. The fixture holds one LogSwitch for the user's root and one
 * for the machine's; each remembers what the registry held and puts it back, while SetUp and
 * TearDown delete the log file. A test sets the switches, opens the log, writes, closes its
 * handles and then looks at kInstallLogPath. The tests work on the real registry and one fixed
 * path, so two runs at the same time would disturb each other.
 */
#include "client-runtime/trace/install_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/install_records.h"
#include "framework/reg_key.h"
#include "testing/test_support.h"

namespace wexlor {
namespace {

using testing_support::FileExists;
using testing_support::ReadFileText;

// Sets "LogInstall" under one root for the test and puts back what was there.
class LogSwitch {
 public:
  // Opens with KEY_READ and creates nothing, so had_key_ still tells the destructor whether the
  // key itself was there before the test.
  explicit LogSwitch(HKEY root) : root_(root) {
    fw::RegKey key;
    had_key_ = SUCCEEDED(key.Open(root_, common::kRecordRoot, KEY_READ));
    had_value_ = had_key_ && SUCCEEDED(key.ReadDword(kLogInstallValue, &saved_));
  }
  ~LogSwitch() {
    fw::RegKey key;
    // A key that was absent and that no test created does not open here, and there is nothing to
    // undo.
    if (FAILED(key.Open(root_, common::kRecordRoot, KEY_SET_VALUE))) return;
    if (had_value_) {
      key.WriteDword(kLogInstallValue, saved_);
    } else {
      // An absent value goes back to absent rather than to 0.
      key.DeleteValue(kLogInstallValue);
    }
    if (!had_key_) fw::RegKey::DeleteKey(root_, common::kRecordRoot);
  }
  void Set(DWORD value) {
    fw::RegKey key;
    ASSERT_TRUE(testing_support::HrOk(key.Create(root_, common::kRecordRoot)));
    ASSERT_TRUE(testing_support::HrOk(key.WriteDword(kLogInstallValue, value)));
  }
  // Creates the key before deleting the value: "value absent" must mean a key that opens without
  // the value, since a key that does not open is a different case for OpenInstallLog.
  void Remove() {
    fw::RegKey key;
    ASSERT_TRUE(testing_support::HrOk(key.Create(root_, common::kRecordRoot)));
    key.DeleteValue(kLogInstallValue);
  }

 private:
  HKEY root_;
  bool had_key_ = false;
  bool had_value_ = false;
  DWORD saved_ = 0;
};

// Moves the user's toolkit key to a scratch key for the test, so that it
// does not open, and puts it back afterwards.
class UserKeyAside {
 public:
  // Copies first and deletes the original only after the copy succeeded, so a failed copy leaves
  // the user's key in place and ok() returns false. With no user key at all nothing is moved and
  // ok() is true.
  UserKeyAside() {
    fw::RegKey user;
    if (FAILED(user.Open(HKEY_CURRENT_USER, common::kRecordRoot, KEY_READ))) return;
    fw::RegKey saved;
    moved_ = SUCCEEDED(saved.Create(HKEY_CURRENT_USER, scratch_.path())) &&
             ::RegCopyTreeA(user.get(), nullptr, saved.get()) == ERROR_SUCCESS;
    // Gives up the handle to the source key before its tree is deleted.
    user = fw::RegKey();
    if (moved_) fw::RegKey::DeleteTree(HKEY_CURRENT_USER, common::kRecordRoot);
  }
  // scratch_ is a member and is destroyed after this body, so the saved copy is still there to
  // copy back.
  ~UserKeyAside() {
    if (!moved_) return;
    fw::RegKey saved, user;
    if (SUCCEEDED(saved.Open(HKEY_CURRENT_USER, scratch_.path(), KEY_READ)) &&
        SUCCEEDED(user.Create(HKEY_CURRENT_USER, common::kRecordRoot))) {
      ::RegCopyTreeA(saved.get(), nullptr, user.get());
    }
  }
  UserKeyAside(const UserKeyAside&) = delete;
  UserKeyAside& operator=(const UserKeyAside&) = delete;
  // False when the user's key still opens.
  bool ok() const {
    fw::RegKey user;
    return FAILED(user.Open(HKEY_CURRENT_USER, common::kRecordRoot, KEY_READ));
  }

 private:
  testing_support::ScratchKey scratch_;
  bool moved_ = false;
};

// The switches are members: they are built before SetUp and destroyed after TearDown, so the
// registry is restored last. Setting machine_ needs the right to write under HKEY_LOCAL_MACHINE;
// without it the assertions in LogSwitch fail.
class InstallLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ::DeleteFileA(kInstallLogPath); }
  void TearDown() override { ::DeleteFileA(kInstallLogPath); }
  LogSwitch user_{HKEY_CURRENT_USER};
  LogSwitch machine_{HKEY_LOCAL_MACHINE};
};

// Set and Remove both create the user key, so it opens in each row and the machine value must not
// matter, even where the user value is absent and the machine says 1.
TEST_F(InstallLogTest, SwitchOfTheUserKeyDecides) {
  struct Case {
    const char* name;
    int user;  // -1: value absent
    int machine;
    bool opens;
  };
  // The low byte of 0x100 is zero, so a switch read as a single byte would take it for off and
  // fail that row.
  const Case cases[] = {
      {"user on", 1, 0, true},
      {"any nonzero value", 0x100, -1, true},
      {"user off, machine on", 0, 1, false},
      {"user value absent, machine on", -1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.user < 0 ? user_.Remove() : user_.Set(static_cast<DWORD>(c.user));
    c.machine < 0 ? machine_.Remove() : machine_.Set(static_cast<DWORD>(c.machine));
    fw::UniqueHandle log = OpenInstallLog();
    EXPECT_EQ(static_cast<bool>(log), c.opens);
    // A refused open must not leave an empty file behind either.
    EXPECT_EQ(FileExists(kInstallLogPath), c.opens);
    // The handle is closed before the file is deleted; a file left over would make FileExists true
    // in a later row that expects none.
    log.reset();
    ::DeleteFileA(kInstallLogPath);
  }
}

// Only a user key that does not open hands the decision to the machine.
TEST_F(InstallLogTest, MachineSwitchDecidesWithoutTheUserKey) {
  const struct {
    const char* name;
    int machine;  // -1: value absent
    bool opens;
  } cases[] = {{"machine on", 1, true}, {"machine off", 0, false}, {"machine value absent", -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.machine < 0 ? machine_.Remove() : machine_.Set(static_cast<DWORD>(c.machine));
    // Lives for one pass of the loop, so the user's key is back before the next row, also when an
    // assertion leaves the test early.
    const UserKeyAside aside;
    ASSERT_TRUE(aside.ok());
    fw::UniqueHandle log = OpenInstallLog();
    EXPECT_EQ(static_cast<bool>(log), c.opens);
    EXPECT_EQ(FileExists(kInstallLogPath), c.opens);
    log.reset();
    ::DeleteFileA(kInstallLogPath);
  }
}

TEST_F(InstallLogTest, AppendsExactLinesToAnExistingFile) {
  user_.Set(1);
  testing_support::TempDir dir;
  {
    // Opened with share mode 0, so this handle has to be closed by the inner scope before
    // OpenInstallLog can open the same file.
    fw::UniqueHandle first(::CreateFileA(kInstallLogPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ::WriteFile(first.get(), "earlier\r\n", 9, &written, nullptr);
  }
  {
    fw::UniqueHandle log = OpenInstallLog();
    ASSERT_TRUE(log);
    WriteTraceLine(log.get(), "EnsureThisObjectExists called for object [%s], version [%s]\r\n",
                   "Viewer", "1.2");
    // Without a line break of its own this text must run straight into the next one, which shows
    // that WriteTraceLine adds nothing.
    WriteTraceLine(log.get(), "no break");
    WriteTraceLine(log.get(), "  Object [%s], exists locally -- no action taken\r\n", "Viewer");
  }
  fw::UniqueHandle again = OpenInstallLog();
  WriteTraceLine(again.get(), "\tCDeploymentSetup::DoesObjectExistLocally returning %s\r\n",
                 "TRUE");
  // A null handle must be accepted and must leave no trace in the expected text.
  WriteTraceLine(nullptr, "dropped\r\n");
  again.reset();
  EXPECT_EQ(ReadFileText(kInstallLogPath),
            "earlier\r\n"
            "EnsureThisObjectExists called for object [Viewer], version [1.2]\r\n"
            "no break  Object [Viewer], exists locally -- no action taken\r\n"
            "\tCDeploymentSetup::DoesObjectExistLocally returning TRUE\r\n");
}

// Two controls on two threads, each with its own handle: every line arrives
// whole and none overwrites another.
TEST_F(InstallLogTest, LinesOfTwoHandlesOnTwoThreadsStayWhole) {
  user_.Set(1);
  constexpr int kLines = 200;
  fw::UniqueHandle first = OpenInstallLog();
  fw::UniqueHandle second = OpenInstallLog();
  ASSERT_TRUE(first && second);
  auto writer = [](HANDLE log, char tag) {
    const std::string padding(40, tag);
    for (int i = 0; i < kLines; ++i) WriteTraceLine(log, "%c %03d %s\r\n", tag, i, padding.c_str());
  };
  std::thread a(writer, first.get(), 'a');
  std::thread b(writer, second.get(), 'b');
  a.join();
  b.join();
  first.reset();
  second.reset();
  const std::string text = ReadFileText(kInstallLogPath);
  // The next number expected from each writer: lines of the two threads may mix in any order, but
  // those of one thread must count up without gaps.
  int next[2] = {0, 0};
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    // Tag, space, three digits, space and 40 padding characters: 1 + 1 + 3 + 1 + 40 = 46.
    ASSERT_EQ(line.size(), 46u) << line;
    const int which = line[0] - 'a';
    ASSERT_TRUE(which == 0 || which == 1) << line;
    // Adding 1000 and dropping the first digit pads with zeros: 7 becomes "1007" and then "007",
    // as %03d writes it.
    EXPECT_EQ(line.substr(2, 3), std::to_string(1000 + next[which]++).substr(1));
    EXPECT_EQ(line.substr(6), std::string(40, line[0]));
    start = end + 2;
  }
  EXPECT_EQ(next[0], kLines);
  EXPECT_EQ(next[1], kLines);
}

}  // namespace
}  // namespace wexlor
