/*
 * Runs whole packages through the unpackager and checks what is left on disk, in the registry and
 * in the event sink. A test writes a manifest and a list of entries; the fixture turns them into a
 * package file in a temporary folder and hands it to the COM object, which already has its sink,
 * application folder and product key. Failing runs return the same E_ACCESSDENIED, so the tests
 * tell the causes apart by the status codes in the sink, which pile up until a test clears them.
 * Records go to the machine hive unless a run is per user, so the process needs the right to write
 * there. Two tests leave this path: one calls the unpacking function from two threads, the other
 * feeds the progress events by hand.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/install_records.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/reg_key.h"
#include "package-handler/tests/unpack_fixture.h"
#include "package-handler/unpack_run.h"
#include "package-handler/unpackager.h"

namespace {

using testing_support::ExecutableDir;
using testing_support::FileExists;
using testing_support::HrOk;
using testing_support::ReadFileText;
using testing_support::ScratchKey;
using testing_support::TempDir;
using unpack_test::PackageBytes;
using unpack_test::RecordingSink;
using unpack_test::StringOrMissing;
using unpack_test::TestEntry;

// The reference for file times. Tests move one unit, 100 nanoseconds, to either side of it to make
// a file just older or just newer.
constexpr uint64_t kTime = 0x01D5000000000000ull;

// The low half comes first in a FILETIME: kTime gives a low word of 0 and a high word of
// 0x01D50000.
FILETIME ToFiletime(uint64_t value) {
  return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

void SetLastWrite(const std::string& path, uint64_t time) {
  // The right to write attributes is all that SetFileTime needs, so the content is not opened for
  // writing.
  HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  // A fatal assertion leaves only this helper; the calling test goes on.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const FILETIME t = ToFiletime(time);
  ::SetFileTime(file, nullptr, nullptr, &t);
  ::CloseHandle(file);
}

class UnpackRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HrOk(tarvik::CUnPackager::Create(IID_IUnPackager, unpackager_.put_void())));
    sink_.attach(new RecordingSink());
    sink_->only_type = KELD_PROGRESS_UNPACKAGE;
    ASSERT_TRUE(HrOk(unpackager_->SetEventsSink(sink_.get())));
    app_dir_ = temp_.Join("app");
    // The trailing backslash is deliberate. The tests expect paths such as app_dir_ + "\\a.txt"
    // with a single separator, so the folder must come out of the expansion without it.
    Put(&IUnPackager::put_AppDir, app_dir_ + "\\");
    Put(&IUnPackager::put_ProductKey, product_.name());
  }

  // Takes a pointer to any setter with one BSTR argument, so one helper serves all the text
  // properties. The temporary string lives until the call has returned.
  void Put(HRESULT (STDMETHODCALLTYPE IUnPackager::*put)(BSTR), const std::string& value) {
    ASSERT_TRUE(HrOk((unpackager_.get()->*put)(fw::ToBstr(value).get())));
  }

  // The default name is the same each time, so a later package in the same test overwrites the
  // earlier one.
  std::string WritePackage(const std::string& bytes, const std::string& name = "demo.dpf") {
    return temp_.WriteFile("packages\\" + name, bytes);
  }

  // Builds, writes and runs a package in one step and returns the raw result, so that tests can
  // expect failures too. With test_only the run goes through TestUnPackageFile instead.
  HRESULT Install(const std::string& manifest, const std::vector<TestEntry>& entries,
                  bool test_only = false) {
    const std::string path = WritePackage(PackageBytes(manifest, entries));
    const fw::UniqueBstr bstr = fw::ToBstr(path);
    return test_only ? unpackager_->TestUnPackageFile(bstr.get())
                     : unpackager_->UnPackageFile(bstr.get());
  }

  // Reads one value of a component's record; an empty value name means the key's default value.
  // "<missing>" stands for an absent key as well as for an absent value.
  std::string Component(HKEY root, const std::string& name, const std::string& value) const {
    return StringOrMissing(root, common::ComponentsKeyPath(product_.name()) + "\\" + name, value);
  }

  TempDir temp_;
  ScratchKey scratch_;
  // Must be declared after scratch_, from whose path its name is made. As members are destroyed in
  // reverse order, the unpackager is released before the records and the temporary folder go.
  unpack_test::ScratchProduct product_{scratch_};
  fw::ComPtr<IUnPackager> unpackager_;
  fw::ComPtr<RecordingSink> sink_;
  std::string app_dir_;
};

TEST_F(UnpackRunTest, DirectiveSectionBetweenFileSectionsRunsBetweenThem) {
  const std::string manifest =
      "[First]\r\ndestdir=$APPDIR$\r\nfilename=a.txt\r\nComponentVersion=1.0\r\n"
      "[Settings]\r\nregroot=HKCU\r\nkey=" + scratch_.path() + "\r\nname=Home\r\nvalue=$APPDIR$\\x\r\n"
      "[Second]\r\ndestdir=$APPDIR$\\sub\r\nfilename=b.txt\r\nclsid={00000000-0000-0000-0000-00000000000B}\r\n";
  // Entries are handed to the file sections in order, whatever their names: one.txt becomes a.txt
  // through [First] and two.txt becomes b.txt through [Second]. [Settings] names no file and takes
  // no entry.
  ASSERT_TRUE(HrOk(Install(manifest, {{"one.txt", "first file"}, {"two.txt", "second file"}})));
  EXPECT_EQ(ReadFileText(app_dir_ + "\\a.txt"), "first file");
  EXPECT_EQ(ReadFileText(app_dir_ + "\\sub\\b.txt"), "second file");
  EXPECT_EQ(StringOrMissing(HKEY_CURRENT_USER, scratch_.path(), "Home"), app_dir_ + "\\x");
  EXPECT_TRUE(sink_->codes.empty());

  // The directive ran after the first file and before the second.
  std::vector<std::string> messages;
  for (const auto& r : sink_->reports) messages.push_back(r.message);
  // Gives the index of the first equal message. An absent one gives the size of the list, which
  // lies past every real index.
  const auto at = [&](const std::string& m) {
    return std::find(messages.begin(), messages.end(), m) - messages.begin();
  };
  EXPECT_LT(at("Installing one.txt"), at("Settings"));
  EXPECT_LT(at("Settings"), at("Second"));
  EXPECT_LT(at("Second"), at("Installing two.txt"));
  EXPECT_EQ(messages.back(), "Installation complete.");

  // Records: machine-wide with the default InstallFlags; no Per-User.
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "First", ""), "First");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "First", "Version"), "1.0");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "First", "FileName"), "a.txt");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "First", "Destination"), app_dir_ + "\\a.txt");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "First", "FileWasInstalledByDeployment"), "1");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "First", "FileWasSelfRegistered"), "<missing>");
  // A section with a clsid is recorded under that id and keeps its section name as the default
  // value. It sets no ComponentVersion, so the version comes from the entry's version words, both
  // zero here.
  const std::string second = "{00000000-0000-0000-0000-00000000000B}";
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, second, ""), "Second");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, second, "Version"), "0.0.0.0");
  // A written registry value is recorded under one name joined from root, key and value name, with
  // the written text as its data.
  EXPECT_EQ(StringOrMissing(HKEY_LOCAL_MACHINE, common::RegistryEntriesKeyPath(product_.name()),
                            "HKCU\\" + scratch_.path() + "\\Home"),
            app_dir_ + "\\x");
  // The temporary manifest beside the package is gone.
  EXPECT_FALSE(FileExists(temp_.Join("packages\\demo.dpa")));
}

TEST_F(UnpackRunTest, WildcardSectionTakesEveryRemainingEntry) {
  const std::string manifest =
      "[Install]\r\nPer-User=1\r\n"
      "[Main]\r\ndestdir=$APPDIR$\r\nfilename=main.txt\r\n"
      "[Rest]\r\ndestdir=$APPDIR$\\lib\r\nfilename=*.*\r\n"
      "[Late]\r\nregroot=HKCU\r\nkey=" + scratch_.path() + "\r\nname=Late\r\nvalue=1\r\n";
  // [Main] takes the first entry and renames it to main.txt. [Rest] takes the other two under
  // their own names, folders included, so bin\deep\y.txt ends up below lib.
  ASSERT_TRUE(HrOk(Install(manifest, {{"m.txt", "main"}, {"x.txt", "x"}, {"bin\\deep\\y.txt", "y"}})));
  EXPECT_EQ(ReadFileText(app_dir_ + "\\main.txt"), "main");
  EXPECT_EQ(ReadFileText(app_dir_ + "\\lib\\x.txt"), "x");
  EXPECT_EQ(ReadFileText(app_dir_ + "\\lib\\bin\\deep\\y.txt"), "y");
  // No section is read after the wildcard one.
  EXPECT_EQ(StringOrMissing(HKEY_CURRENT_USER, scratch_.path(), "Late"), "<missing>");
  // Per-User from [Install]: the records go to the user; the wildcard
  // entries share their section's record.
  EXPECT_EQ(Component(HKEY_CURRENT_USER, "Rest", "Destination"), app_dir_ + "\\lib\\bin\\deep\\y.txt");
  // Nothing may go to the machine hive as well; the record exists once, on the user's side.
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Rest", "Destination"), "<missing>");
}

TEST_F(UnpackRunTest, ReplaceTypesDecideByVersionAndTime) {
  // The existing file is the 1.2.3.4 test module with last-write kTime.
  struct Case {
    int replace_type;
    const char* component_version;  // "" : from the entry's version words
    uint32_t entry_ms;
    int64_t time_offset;  // entry time minus the existing file's
    bool written;
  };
  const Case cases[] = {
      {1, "1.0", 0, -1, true},       {2, "2.0", 0, -1, true},      {2, "1.2.3.4", 0, 1, false},
      {2, "", 0x00010003, 0, true},  {2, "", 0x00010002, 0, false}, {3, "2.0", 0, 1, true},
      {3, "2.0", 0, 0, false},       {3, "1.2.3.4", 0, 1, false},  {4, "1.0", 0, 1, true},
      {4, "9.0", 0, 0, false},       {5, "9.0", 0, 1, false},      {6, "9.0", 0, 1, false},
      {7, "1.0", 0, 0, true},        {7, "1.2.3.4", 0, 1, false},  {8, "1.0", 0, 1, true},
      {8, "1.0", 0, 0, false},       {8, "1.2.3.4", 0, 1, false},  {9, "1.0", 0, -1, true},
  };
  const std::string module = ExecutableDir() + "\\tarvik_test_register.dll";
  int row = 0;
  for (const Case& c : cases) {
    // Each row gets a folder of its own, so no row sees a file that an earlier one replaced.
    const std::string dir = app_dir_ + "\\row" + std::to_string(row++);
    const std::string destination = dir + "\\module.dll";
    // The application folder is made by the first row; from then on creating it fails and the
    // check for its existence lets the row pass.
    ASSERT_TRUE(::CreateDirectoryA(app_dir_.c_str(), nullptr) || FileExists(app_dir_));
    ASSERT_TRUE(::CreateDirectoryA(dir.c_str(), nullptr));
    ASSERT_TRUE(::CopyFileA(module.c_str(), destination.c_str(), FALSE));
    // Set after the copy, because CopyFile gives the copy the time of its source.
    SetLastWrite(destination, kTime);
    std::string manifest = "[File]\r\ndestdir=" + dir + "\r\nfilename=module.dll\r\nReplaceType=" +
                           std::to_string(c.replace_type) + "\r\n";
    if (*c.component_version) manifest += std::string("ComponentVersion=") + c.component_version + "\r\n";
    TestEntry entry{"module.dll", "replacement"};
    entry.version_ms = c.entry_ms;
    // A negative offset wraps when it is added to the unsigned time, which is well defined: -1
    // gives kTime - 1.
    entry.last_write = kTime + c.time_offset;
    ASSERT_TRUE(HrOk(Install(manifest, {entry})));
    // The run succeeds either way, so only the content tells whether the file was replaced.
    EXPECT_EQ(ReadFileText(destination) == "replacement", c.written)
        << "type " << c.replace_type << " version '" << c.component_version << "' offset "
        << c.time_offset;
  }
  // A missing file is written by every type but 6.
  for (int type : {3, 5, 6}) {
    const std::string dir = app_dir_ + "\\missing" + std::to_string(type);
    const std::string manifest = "[File]\r\ndestdir=" + dir + "\r\nfilename=new.txt\r\nReplaceType=" +
                                 std::to_string(type) + "\r\n";
    ASSERT_TRUE(HrOk(Install(manifest, {{"new.txt", "new"}})));
    EXPECT_EQ(FileExists(dir + "\\new.txt"), type != 6) << type;
  }
}

// Only the section marked data=1 may write. The others are skipped without an error, which is why
// the run as a whole succeeds.
TEST_F(UnpackRunTest, WithoutCodeRightsOnlyDataIsWrittenButAllIsRecorded) {
  ASSERT_TRUE(HrOk(unpackager_->put_CanInstallCode(VARIANT_FALSE)));
  const std::string manifest =
      "[Code]\r\ndestdir=$APPDIR$\r\nfilename=code.dll\r\n"
      "[Reg]\r\nregroot=HKCU\r\nkey=" + scratch_.path() + "\r\nname=Code\r\nvalue=1\r\n"
      "[Data]\r\ndata=1\r\ndestdir=$APPDIR$\r\nfilename=data.txt\r\n";
  ASSERT_TRUE(HrOk(Install(manifest, {{"code.dll", "code"}, {"data.txt", "data"}})));
  EXPECT_FALSE(FileExists(app_dir_ + "\\code.dll"));
  EXPECT_EQ(ReadFileText(app_dir_ + "\\data.txt"), "data");
  EXPECT_EQ(StringOrMissing(HKEY_CURRENT_USER, scratch_.path(), "Code"), "<missing>");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Code", "Destination"), app_dir_ + "\\code.dll");
  // The skipped file is recorded with its destination but without the installed mark, so the
  // record does not claim a file that the run never wrote.
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Code", "FileWasInstalledByDeployment"), "<missing>");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Data", "FileWasInstalledByDeployment"), "1");
}

TEST_F(UnpackRunTest, TestRunWritesNothingAndRunsNoDirective) {
  ASSERT_TRUE(::CreateDirectoryA(app_dir_.c_str(), nullptr));
  const std::string existing = temp_.WriteFile("app\\old.txt", "old");
  temp_.WriteFile("app\\kept.txt", "kept");
  const std::string manifest =
      "[Kept]\r\ndestdir=$APPDIR$\r\nfilename=kept.txt\r\nReplaceType=5\r\n"
      "[Old]\r\ndestdir=$APPDIR$\r\nfilename=old.txt\r\nReplaceType=1\r\n"
      "[Reg]\r\nregroot=HKCU\r\nkey=" + scratch_.path() + "\r\nname=Ran\r\nvalue=1\r\n"
      "[New]\r\ndestdir=$APPDIR$\r\nfilename=new.txt\r\n";
  // The three files cover the outcomes of a real run: one left alone, one replaced, one created.
  // None is locked, so the test run succeeds, and nothing may change on disk or in the registry.
  ASSERT_TRUE(HrOk(Install(manifest, {{"kept.txt", "k"}, {"old.txt", "replaced"}, {"new.txt", "new"}}, true)));
  EXPECT_EQ(ReadFileText(existing), "old");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Kept", "Destination"), "<missing>");
  EXPECT_FALSE(FileExists(app_dir_ + "\\new.txt"));
  EXPECT_EQ(StringOrMissing(HKEY_CURRENT_USER, scratch_.path(), "Ran"), "<missing>");
  EXPECT_EQ(sink_->reports.front().message, "Checking the package...");
}

TEST_F(UnpackRunTest, LockedFileIsListedUnlessFailSilently) {
  ASSERT_TRUE(::CreateDirectoryA(app_dir_.c_str(), nullptr));
  const std::string locked = temp_.WriteFile("app\\busy.dll", "busy");
  const std::string trace = temp_.Join("trace.txt");
  Put(&IUnPackager::put_TraceFile, trace);
  // A share mode of 0 makes every other attempt to open the file fail until this handle is closed.
  HANDLE holder = ::CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string manifest = "[Busy]\r\ndestdir=$APPDIR$\r\nfilename=busy.dll\r\nReplaceType=1\r\n";
  // The test run reports the lock with the same result as the real run; only the flag at the end
  // of the trace line differs.
  EXPECT_EQ(Install(manifest, {{"busy.dll", "new"}}, true), E_ACCESSDENIED);
  EXPECT_EQ(Install(manifest, {{"busy.dll", "new"}}), E_ACCESSDENIED);

  // The added lines follow ReplaceType and so still belong to [Busy]. With FailSilently the locked
  // file no longer fails the run, and no record is written under the new id.
  const std::string silent = manifest + "FailSilently=1\r\nclsid={00000000-0000-0000-0000-0000000000FF}\r\n";
  EXPECT_TRUE(HrOk(Install(silent, {{"busy.dll", "new"}})));
  ::CloseHandle(holder);
  EXPECT_EQ(ReadFileText(locked), "busy");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "{00000000-0000-0000-0000-0000000000FF}", ""), "<missing>");
  const std::string log = ReadFileText(trace);
  EXPECT_NE(log.find("File: " + locked + ", is locked. bTestOnly: 1\r\n"), std::string::npos);
  EXPECT_NE(log.find("File: " + locked + ", is locked. bTestOnly: 0\r\n"), std::string::npos);
  // A locked file raises no status code; the result and the trace are the only signs of it.
  EXPECT_TRUE(sink_->codes.empty());
}

// New files around a locked one in one folder: the test run finds the
// locked file, and only it, as the real run does, and creates nothing.
TEST_F(UnpackRunTest, TestRunFindsTheLockedFilesOfTheRealRun) {
  ASSERT_TRUE(::CreateDirectoryA(app_dir_.c_str(), nullptr));
  const std::string locked = temp_.WriteFile("app\\busy.dll", "busy");
  HANDLE holder = ::CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string manifest = "[All]\r\ndestdir=$APPDIR$\r\nfilename=*\r\nReplaceType=1\r\n";
  // The locked entry stands between new ones, so the test shows what happens both before and after
  // it.
  const std::vector<TestEntry> entries = {{"a.txt", "a"}, {"b.txt", "b"}, {"busy.dll", "new"}, {"c.txt", "c"}};
  // The test run has to come first: after the real run a.txt and c.txt exist, and the check that
  // nothing was created would mean nothing.
  for (const bool test_only : {true, false}) {
    const std::string trace = temp_.Join(test_only ? "test.txt" : "real.txt");
    Put(&IUnPackager::put_TraceFile, trace);
    EXPECT_EQ(Install(manifest, entries, test_only), E_ACCESSDENIED) << test_only;
    const std::string log = ReadFileText(trace);
    size_t lines = 0;
    // Counts the trace lines about locks; going on at the next character keeps the search from
    // finding the same place again.
    for (size_t at = log.find("is locked."); at != std::string::npos; at = log.find("is locked.", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << test_only;
    EXPECT_NE(log.find("File: " + locked + ", is locked."), std::string::npos) << test_only;
    EXPECT_EQ(FileExists(app_dir_ + "\\a.txt"), !test_only);
    // c.txt comes after the locked entry, so its presence shows that a lock does not stop a real
    // run.
    EXPECT_EQ(FileExists(app_dir_ + "\\c.txt"), !test_only);
  }
  ::CloseHandle(holder);
  EXPECT_EQ(ReadFileText(locked), "busy");
}

TEST_F(UnpackRunTest, TraceFileHoldsTheExtractionLines) {
  const std::string trace = temp_.Join("trace.txt");
  // Text from before the run must still be at the start afterwards: the trace is appended to,
  // never begun anew.
  temp_.WriteFile("trace.txt", "earlier\r\n");
  Put(&IUnPackager::put_TraceFile, trace);
  const std::string content(1000, 'z');
  ASSERT_TRUE(HrOk(Install("[F]\r\ndestdir=$APPDIR$\r\nfilename=z.txt\r\n", {{"z.txt", content}})));
  const std::string log = ReadFileText(trace);
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(log.rfind("earlier\r\n", 0), 0u);
  EXPECT_NE(log.find("File: " + app_dir_ + "\\z.txt, File handle: "), std::string::npos);
  EXPECT_NE(log.find(", size: 2024\r\n"), std::string::npos);
  EXPECT_NE(log.find("\tPackaged Bytes: "), std::string::npos);
  // The count equals the length of the content, and an empty line closes the block of each file.
  EXPECT_NE(log.find(", Wrote to disk: 1000\r\n\r\n"), std::string::npos);
}

TEST_F(UnpackRunTest, UnknownVersionEndsWithStatus5007AndFails) {
  std::string bytes = PackageBytes("", {{"a.txt", "a"}});
  // Overwrites the version at the start of a package that is otherwise whole, so nothing else can
  // be the reason for the refusal.
  bytes[0] = 7;
  const std::string path = WritePackage(bytes);
  EXPECT_EQ(unpackager_->UnPackageFile(fw::ToBstr(path).get()), E_ACCESSDENIED);
  EXPECT_EQ(sink_->codes, std::vector<LONG>{5007});
  ASSERT_EQ(sink_->texts.size(), 1u);
  EXPECT_NE(sink_->texts[0].find(path), std::string::npos);
  // This failure does not come from a system call, so its text lacks the part with the system
  // message that the missing package and the full disk get after an empty line.
  EXPECT_EQ(sink_->texts[0].find("\n\n"), std::string::npos);
  EXPECT_FALSE(FileExists(app_dir_ + "\\a.txt"));
}

TEST_F(UnpackRunTest, FolderThatCannotBeMadeEndsTheRunAndFails) {
  // A plain file where a folder is wanted makes every folder below it impossible to create.
  const std::string blocker = temp_.WriteFile("blocker", "a file, not a folder");
  // The package's own folder, then a destination folder, cannot be made.
  const std::string package = blocker + "\\packages\\demo.dpf";
  EXPECT_EQ(unpackager_->UnPackageFile(fw::ToBstr(package).get()), E_ACCESSDENIED);
  EXPECT_EQ(sink_->codes, std::vector<LONG>{5005});
  // Cleared between the two runs, as both expect the same code and the first would otherwise still
  // be in the list.
  sink_->codes.clear();
  const std::string manifest = "[F]\r\ndestdir=" + blocker + "\\sub\r\nfilename=f.txt\r\n"
                               "[G]\r\ndestdir=$APPDIR$\r\nfilename=g.txt\r\n";
  EXPECT_EQ(Install(manifest, {{"f.txt", "f"}, {"g.txt", "g"}}), E_ACCESSDENIED);
  EXPECT_EQ(sink_->codes, std::vector<LONG>{5005});
  // Section [G] would have worked, but the run ends at the first folder that cannot be made.
  EXPECT_FALSE(FileExists(app_dir_ + "\\g.txt"));
}

TEST_F(UnpackRunTest, EntryNamesAreNeverExpanded) {
  // A real value is set for the name, so an expansion would put the file into that folder, where
  // the last check would find it.
  Put(&IUnPackager::put_UserDir, temp_.Join("elsewhere"));
  ASSERT_TRUE(HrOk(Install("[All]\r\ndestdir=$APPDIR$\r\nfilename=*\r\n",
                           {{"$USERDIR$\\u.txt", "u"}})));
  // The dollar signs stay in the path as an ordinary folder name.
  EXPECT_EQ(ReadFileText(app_dir_ + "\\$USERDIR$\\u.txt"), "u");
  EXPECT_FALSE(FileExists(temp_.Join("elsewhere\\u.txt")));
}

TEST_F(UnpackRunTest, FullDiskEndsTheRunKeepsTheOldFileAndRecordsNothing) {
  unpack_test::SmallFilesystem disk(256);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a 256 KiB tmpfs needs root";
  const std::string app = disk.path() + "\\app";
  Put(&IUnPackager::put_AppDir, app);
  ASSERT_TRUE(::CreateDirectoryA(app.c_str(), nullptr));
  const std::string kept = app + "\\kept.txt";
  ASSERT_TRUE(testing_support::WriteText(kept, "old"));
  // 400 KiB cannot fit on a disk of 256 KiB. The package itself lies in the temporary folder, so
  // only the unpacked file meets the limit.
  const std::string big(400 * 1024, 'x');
  // The first round replaces an existing file, the second creates one; both must fail in the same
  // way and leave nothing new.
  for (const char* name : {"kept.txt", "new.txt"}) {  // replacing, then new
    sink_->codes.clear();
    sink_->texts.clear();
    // The section is named after the file, so its record can be looked up by that name below.
    const std::string manifest = std::string("[") + name + "]\r\ndestdir=$APPDIR$\r\nfilename=" +
                                 name + "\r\nReplaceType=1\r\n[Next]\r\ndestdir=$APPDIR$\r\n"
                                 "filename=next.txt\r\n";
    EXPECT_EQ(Install(manifest, {{name, big}, {"next.txt", "next"}}), E_ACCESSDENIED) << name;
    EXPECT_EQ(sink_->codes, std::vector<LONG>{5015}) << name;
    ASSERT_EQ(sink_->texts.size(), 1u);
    EXPECT_NE(sink_->texts[0].find(app + "\\" + name), std::string::npos) << sink_->texts[0];
    // The disk error comes from the system, so its text follows the program's own after an empty
    // line.
    EXPECT_NE(sink_->texts[0].find("\n\nSystem message: "), std::string::npos);
    EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, name, "Destination"), "<missing>") << name;
    EXPECT_FALSE(FileExists(app + "\\next.txt")) << name;
  }
  // The old content survives because the replacement failed before it could take the place of the
  // file.
  EXPECT_EQ(ReadFileText(kept), "old");
  // A wildcard section's record names the last file that went in.
  sink_->codes.clear();
  // small.txt fits and goes in before big.txt fills the disk, so the run fails with one file
  // installed, and the record must name that one.
  EXPECT_EQ(Install("[All]\r\ndestdir=$APPDIR$\r\nfilename=*\r\n",
                    {{"small.txt", "small"}, {"big.txt", big}}),
            E_ACCESSDENIED);
  EXPECT_EQ(sink_->codes, std::vector<LONG>{5015});
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "All", "Destination"), app + "\\small.txt");
  // Removed so that only the file from the start of the test should remain in the listing below.
  ASSERT_TRUE(::DeleteFileA((app + "\\small.txt").c_str()));
  // Nothing half-written is left beside it.
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA((app + "\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::string> names;
  do {
    // Leaves out the entries for the folder itself and its parent.
    if (found.cFileName[0] != '.') names.push_back(found.cFileName);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  EXPECT_EQ(names, std::vector<std::string>{"kept.txt"});
}

TEST_F(UnpackRunTest, LinksAtTheDestinationAreNeverWrittenThrough) {
  const std::string outside = temp_.Join("outside");
  const std::string victim = temp_.WriteFile("outside\\victim.txt", "outside");
  ASSERT_TRUE(::CreateDirectoryA(app_dir_.c_str(), nullptr));
  // The links are made by the Unix shell, which needs Unix paths; UnixPath gives an empty string
  // where Wine offers no conversion, and the assertion below then stops the test.
  const std::string unix_app = unpack_test::UnixPath(app_dir_);
  const std::string unix_victim = unpack_test::UnixPath(victim);
  ASSERT_FALSE(unix_app.empty());
  // Makes three traps in the application folder: sub leads to the outside folder, file.txt is a
  // symbolic link to the victim, and hard.txt is a second name for the same file.
  ASSERT_EQ(unpack_test::RunUnixShell("ln -s '" + unpack_test::UnixPath(outside) + "' '" +
                                      unix_app + "/sub' && ln -s '" + unix_victim + "' '" +
                                      unix_app + "/file.txt' && ln '" + unix_victim + "' '" +
                                      unix_app + "/hard.txt'"),
            0);
  const std::string section = "[All]\r\ndestdir=$APPDIR$\r\nfilename=*\r\nReplaceType=1\r\n";
  // A folder link on the way is refused before anything is written.
  EXPECT_EQ(Install(section, {{"sub\\victim.txt", "written"}}), E_ACCESSDENIED);
  EXPECT_EQ(sink_->codes, std::vector<LONG>{5016});
  // The entry goes through the same link to a folder that does not exist yet, so not even that
  // folder may be created outside.
  EXPECT_EQ(Install(section, {{"sub\\deeper\\new.txt", "written"}}), E_ACCESSDENIED);
  EXPECT_FALSE(FileExists(outside + "\\deeper"));
  // A file link and a hard link are refused or replaced; never written
  // through.
  sink_->codes.clear();
  const HRESULT file_link = Install(section, {{"file.txt", "written"}});
  // Two outcomes are accepted: a refusal with code 5016, or the link replaced by a plain file with
  // the new content.
  EXPECT_TRUE(file_link == E_ACCESSDENIED ? sink_->codes == std::vector<LONG>{5016}
                                          : ReadFileText(app_dir_ + "\\file.txt") == "written")
      << std::hex << file_link;
  // A hard link looks like any other file, so it is replaced and not refused. The new content has
  // to go into a new file that takes over the name; writing in place would change the victim too.
  ASSERT_TRUE(HrOk(Install(section, {{"hard.txt", "written"}})));
  EXPECT_EQ(ReadFileText(app_dir_ + "\\hard.txt"), "written");
  EXPECT_EQ(ReadFileText(victim), "outside");
  // The links go before the folder is removed, which might follow them.
  EXPECT_EQ(unpack_test::RunUnixShell("rm -f '" + unix_app + "/sub' '" + unix_app + "/file.txt'"), 0);
}

TEST_F(UnpackRunTest, UntrustworthyPackagesInstallNothing) {
  // The names climb out of the folder, start at a drive or root, open a stream, contain a
  // wildcard, name a device, or end in a dot or space, which Windows would strip.
  const std::vector<std::string> names = {"..\\evil.txt", "sub\\..\\..\\evil.txt", "C:\\evil.txt",
                                          "\\evil.txt", "x.txt:hidden", "sub/../../evil.txt",
                                          "...\\evil.txt", "a?b.txt", "NUL", "con.txt", "COM1",
                                          "sub\\aux.dll", "x.", "x "};
  for (const std::string& name : names) {
    sink_->codes.clear();
    // The harmless entry comes first in each package, so its absence at the end shows that all
    // names are checked before anything is written.
    EXPECT_EQ(Install("", {{"good.txt", "good"}, {name, "evil"}}), E_ACCESSDENIED) << name;
    EXPECT_EQ(sink_->codes, std::vector<LONG>{5013}) << name;
  }
  // Cut packages, in the header, the manifest, the table, the data: damaged.
  const std::string whole = PackageBytes("[F]\r\ndestdir=$APPDIR$\r\nfilename=*\r\n",
                                         {{"good.txt", std::string(600, 'g')}});
  // The last length drops a single byte, so even the smallest loss at the end has to be noticed.
  for (size_t length : {size_t{5}, size_t{20}, size_t{100}, whole.size() - 1}) {
    sink_->codes.clear();
    const std::string path = WritePackage(whole.substr(0, length), "cut.dpf");
    EXPECT_EQ(unpackager_->UnPackageFile(fw::ToBstr(path).get()), E_ACCESSDENIED) << length;
    EXPECT_EQ(sink_->codes, std::vector<LONG>{5014}) << length;
  }
  EXPECT_FALSE(FileExists(app_dir_ + "\\good.txt"));
  EXPECT_FALSE(FileExists(temp_.Join("evil.txt")));
  EXPECT_FALSE(FileExists(temp_.Join("cut.dpa")));
}

TEST_F(UnpackRunTest, DamagedEntryEndsTheRunAndKeepsTheOldFile) {
  ASSERT_TRUE(::CreateDirectoryA(app_dir_.c_str(), nullptr));
  const std::string old_file = temp_.WriteFile("app\\bad.txt", "old");
  const std::string manifest = "[All]\r\ndestdir=$APPDIR$\r\nfilename=*\r\nReplaceType=1\r\n";
  // As on the full disk, once over an existing file and once for a new one.
  for (const char* name : {"bad.txt", "new.txt"}) {  // replacing, then new
    sink_->codes.clear();
    std::string bytes = PackageBytes(manifest, {{name, std::string(600, 'b')}, {"after.txt", "after"}});
    // The offset skips the 12 bytes before the manifest, the manifest itself and two table rows of
    // 308 bytes, one for each entry, then goes 6 bytes into the data. XOR with a value other than
    // zero changes the byte whatever it was.
    bytes[12 + manifest.size() + 2 * 308 + 6] ^= 0x55;  // inside the first entry's stream
    const std::string path = WritePackage(bytes);
    EXPECT_EQ(unpackager_->UnPackageFile(fw::ToBstr(path).get()), E_ACCESSDENIED) << name;
    EXPECT_EQ(sink_->codes, std::vector<LONG>{5014}) << name;
    // The second entry is intact, yet it must not be installed after a damaged one.
    EXPECT_FALSE(FileExists(app_dir_ + "\\after.txt")) << name;
    EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "All", "Destination"), "<missing>") << name;
  }
  EXPECT_EQ(ReadFileText(old_file), "old");
  EXPECT_FALSE(FileExists(app_dir_ + "\\new.txt"));
  WIN32_FIND_DATAA found;
  // The search has to find nothing: a match would be a temporary file left by one of the two
  // failed runs.
  HANDLE search = ::FindFirstFileA((app_dir_ + "\\*.tmp").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
  if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
}

TEST_F(UnpackRunTest, MissingPackageReportsStatus5003WithSystemText) {
  const std::string path = temp_.Join("packages\\absent.dpf");
  EXPECT_EQ(unpackager_->UnPackageFile(fw::ToBstr(path).get()), E_ACCESSDENIED);
  EXPECT_EQ(sink_->codes, std::vector<LONG>{5003});
  ASSERT_EQ(sink_->texts.size(), 1u);
  // Only the beginning is compared, because the system's own text depends on the language of the
  // platform.
  EXPECT_EQ(sink_->texts[0].rfind("A file of the package " + path + " cannot be opened.\n\nSystem message: ", 0), 0u);
}

TEST_F(UnpackRunTest, PackageWithoutManifestFollowsEntryFlags) {
  ::SetEnvironmentVariableA("TARVIK_TEST_MODULE_KEY", ("TarvikUnpackTest." + product_.name()).c_str());
  const std::string module = ReadFileText(ExecutableDir() + "\\tarvik_test_register.dll");
  // The flags put the file into the application folder and ask for its registration; the version
  // words stand for 1.2.3.4.
  TestEntry registered{"reg.dll", module, package_format::DPF_FLAG_APPDIR | package_format::DPF_FLAG_SELFREGISTER,
                       0x00010002, 0x00030004};
  // With an empty manifest, the entries alone say what to do. plain.txt has no flags and still
  // lands in the application folder.
  ASSERT_TRUE(HrOk(Install("", {registered, {"plain.txt", "plain"}})));
  ::SetEnvironmentVariableA("TARVIK_TEST_MODULE_KEY", nullptr);
  EXPECT_EQ(ReadFileText(app_dir_ + "\\plain.txt"), "plain");
  EXPECT_TRUE(FileExists(app_dir_ + "\\reg.dll"));
  const std::string classes = "Software\\Classes\\TarvikUnpackTest." + product_.name();
  // The module wrote this default value itself, so it proves that the registration code really
  // ran.
  EXPECT_EQ(StringOrMissing(HKEY_LOCAL_MACHINE, classes, ""), "registered");
  fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, classes);
  // One record on the components key itself; the last file's values win,
  // the first file's self-registration mark stays.
  EXPECT_EQ(StringOrMissing(HKEY_LOCAL_MACHINE, common::ComponentsKeyPath(product_.name()), "FileName"),
            "plain.txt");
  EXPECT_EQ(StringOrMissing(HKEY_LOCAL_MACHINE, common::ComponentsKeyPath(product_.name()),
                            "FileWasSelfRegistered"),
            "1");
}

TEST_F(UnpackRunTest, FailedSelfRegistrationReportsStatus5006) {
  const std::string module = ReadFileText(ExecutableDir() + "\\tarvik_test_register_fails.dll");
  const std::string manifest =
      "[Module]\r\ndestdir=$APPDIR$\r\nfilename=fails.dll\r\nRegisterModule=1\r\n"
      "[Next]\r\ndestdir=$APPDIR$\r\nfilename=next.txt\r\n";
  // The failed registration makes the run fail but does not end it: next.txt is still installed,
  // unlike after a full disk or a damaged entry.
  EXPECT_EQ(Install(manifest, {{"fails.dll", module}, {"next.txt", "next"}}), E_ACCESSDENIED);
  EXPECT_EQ(sink_->codes, std::vector<LONG>{5006});
  EXPECT_EQ(ReadFileText(app_dir_ + "\\next.txt"), "next");
  // The mark is set although the registration failed, so it tells that one was attempted, not that
  // it worked.
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Module", "FileWasSelfRegistered"), "1");
}

TEST_F(UnpackRunTest, PropertiesKeepTheirDefaultsAndValues) {
  LONG flags = 0;
  ASSERT_TRUE(HrOk(unpackager_->get_InstallFlags(&flags)));
  EXPECT_EQ(flags, 2);
  VARIANT_BOOL delete_temp = VARIANT_FALSE;
  ASSERT_TRUE(HrOk(unpackager_->get_DeleteTempFiles(&delete_temp)));
  EXPECT_EQ(delete_temp, VARIANT_TRUE);
  // VARIANT_TRUE is -1, so a plain 1 is a different value and reads back as false.
  ASSERT_TRUE(HrOk(unpackager_->put_DeleteTempFiles(1)));  // only VARIANT_TRUE is true
  ASSERT_TRUE(HrOk(unpackager_->get_DeleteTempFiles(&delete_temp)));
  EXPECT_EQ(delete_temp, VARIANT_FALSE);
  // No manifest file is ever written; InstallFlags 1 makes Per-User default
  // to 1.
  ASSERT_TRUE(HrOk(unpackager_->put_InstallFlags(1)));
  // The manifest has no [Install] section, so only the flag set above can send the record to the
  // user's hive.
  ASSERT_TRUE(HrOk(Install("[F]\r\ndestdir=$APPDIR$\r\nfilename=f.txt\r\n", {{"f.txt", "f"}})));
  EXPECT_FALSE(FileExists(temp_.Join("packages\\demo.dpa")));
  EXPECT_EQ(Component(HKEY_CURRENT_USER, "F", "FileName"), "f.txt");
  BSTR text = nullptr;
  Put(&IUnPackager::put_LanguageCode, "deu");
  // The getter hands over a string that the caller owns and has to free.
  ASSERT_TRUE(HrOk(unpackager_->get_LanguageCode(&text)));
  EXPECT_EQ(fw::FromBstr(text), "deu");
  ::SysFreeString(text);
}

TEST_F(UnpackRunTest, ManifestPathThatCannotBeWrittenIsNotDeleted) {
  // The package's own name ends in ".dpa": its temporary manifest path is
  // the package, which is open while the run tries to write it.
  const std::string path = WritePackage(
      PackageBytes("[F]\r\ndestdir=$APPDIR$\r\nfilename=f.txt\r\n", {{"f.txt", "f"}}), "demo.dpa");
  // The result is left unchecked on purpose: the test asks only that the package file is still
  // there.
  unpackager_->UnPackageFile(fw::ToBstr(path).get());
  EXPECT_TRUE(FileExists(path));
}

TEST_F(UnpackRunTest, ManifestIsReadInMemoryOnly) {
  // A file beside the package with the manifest's name stays as it is,
  // whatever DeleteTempFiles says.
  const std::string neighbour = temp_.WriteFile("packages\\demo.dpa", "[F]\r\ndestdir=C:\\elsewhere\r\n");
  for (VARIANT_BOOL delete_temp : {VARIANT_TRUE, VARIANT_FALSE}) {
    // Both settings are tried, since either keeping or deleting a manifest file could touch the
    // neighbour.
    ASSERT_TRUE(HrOk(unpackager_->put_DeleteTempFiles(delete_temp)));
    ASSERT_TRUE(HrOk(Install("[F]\r\ndestdir=$APPDIR$\r\nfilename=f.txt\r\n", {{"f.txt", "f"}})));
    EXPECT_EQ(ReadFileText(neighbour), "[F]\r\ndestdir=C:\\elsewhere\r\n");
    EXPECT_EQ(ReadFileText(app_dir_ + "\\f.txt"), "f");
  }
  // Section names past the platform's 32K limit work like any other.
  const std::string long_name(33000, 'S');
  // The long section holds a registry directive, and a file section follows it, so the name must
  // neither be cut nor disturb what comes after.
  ASSERT_TRUE(HrOk(Install("[" + long_name + "]\r\nregroot=HKCU\r\nkey=" + scratch_.path() +
                               "\r\nname=Long\r\nvalue=1\r\n"
                               "[F]\r\ndestdir=$APPDIR$\r\nfilename=long.txt\r\n",
                           {{"l.txt", "long"}})));
  EXPECT_EQ(ReadFileText(app_dir_ + "\\long.txt"), "long");
  EXPECT_EQ(StringOrMissing(HKEY_CURRENT_USER, scratch_.path(), "Long"), "1");
}

TEST_F(UnpackRunTest, TwoRunsOfOnePackageAtOnceKeepTheirOwnTraces) {
  std::vector<TestEntry> entries;
  // Files next to each other get different letters, f0 all a and f1 all b, so content that slipped
  // from one entry to the next would show.
  for (int i = 0; i < 40; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", std::string(300, 'a' + i % 26)});
  const std::string package =
      WritePackage(PackageBytes("[All]\r\ndestdir=$APPDIR$\r\nfilename=*\r\n", entries));
  // Each run has its own settings and result. The package, the product key and the process are all
  // that they share.
  struct Side {
    tarvik::UnpackSettings settings;
    tarvik::UnpackResult result;
  } sides[2];
  for (int i = 0; i < 2; ++i) {
    sides[i].settings.app_dir = temp_.Join("app" + std::to_string(i));
    sides[i].settings.trace_file = temp_.Join("trace" + std::to_string(i) + ".txt");
    sides[i].settings.product_key = product_.name();
  }
  // The events object is local to the thread and has no sink, so the runs report to nobody and
  // cannot meet there.
  auto run = [&](Side* side) {
    tarvik::UnpackEvents events;
    side->result = tarvik::UnpackPackage(side->settings, &events, package, false);
  };
  std::thread first(run, &sides[0]);
  std::thread second(run, &sides[1]);
  // Both threads have to end before the results and traces are read.
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(sides[i].result.Succeeded()) << i;
    const std::string own = sides[i].settings.app_dir + "\\";
    // The closing backslash makes each prefix match whole folder names only.
    const std::string other = sides[1 - i].settings.app_dir + "\\";
    const std::string trace = ReadFileText(sides[i].settings.trace_file);
    for (const TestEntry& e : entries) {
      EXPECT_EQ(ReadFileText(own + e.name), e.content) << i << " " << e.name;
      EXPECT_NE(trace.find("File: " + own + e.name + ", File handle: "), std::string::npos) << i;
    }
    // A single path of the other run would mean that the two traces had mixed.
    EXPECT_EQ(trace.find(other), std::string::npos) << i;
  }
}

// Destinations are checked after expansion, from the manifest or from the
// global assembly's override: one refused section ends the run with 5017
// before anything is installed, the directive before it included.
TEST_F(UnpackRunTest, UnsafeDestinationsInstallNothing) {
  // Deep enough that every climb stays inside the test's folder, which is
  // also the current folder that relative paths would land in.
  const std::string app = temp_.Join("a\\b\\app");
  Put(&IUnPackager::put_AppDir, app);
  ASSERT_TRUE(::CreateDirectoryA(temp_.Join("cwd").c_str(), nullptr));
  // Kept to go back to before the temporary folder is removed, which cannot happen while a folder
  // inside it is current.
  char previous[MAX_PATH] = {};
  ::GetCurrentDirectoryA(MAX_PATH, previous);
  ASSERT_TRUE(::SetCurrentDirectoryA(temp_.Join("cwd").c_str()));
  const std::string before =
      "[First]\r\ndestdir=$APPDIR$\r\nfilename=good.txt\r\n"
      "[Reg]\r\nregroot=HKCU\r\nkey=" + scratch_.path() + "\r\nname=Ran\r\nvalue=1\r\n";
  // The first five rows are unsafe in the file name, the rest in the folder. Names that the
  // expansion does not know stay as text and so give no absolute path.
  const struct {
    std::string destdir, filename;
  } kCases[] = {
      {"$APPDIR$", "..\\..\\evil.txt"},
      {"$APPDIR$", "sub/../../../evil.txt"},
      {"$APPDIR$", "sub\\evil.txt"},
      {"$APPDIR$", "evil.txt:stream"},
      {"$APPDIR$", "$NOSUCHNAME$.txt"},
      {"$APPDIR$\\..\\..\\..", "evil.txt"},
      {"\\\\?\\" + app, "evil.txt"},
      {"$WINDIR$", "evil.txt"},
      {"%NO_SUCH_VARIABLE%", "evil.txt"},
      {"relative", "evil.txt"},
      {"$APPDIR$\\NUL", "evil.txt"},
  };
  for (const auto& c : kCases) {
    sink_->codes.clear();
    const std::string manifest =
        before + "[Bad]\r\ndestdir=" + c.destdir + "\r\nfilename=" + c.filename + "\r\n";
    // [First] takes good.txt and the refused section comes last, so a check made only when a
    // section's turn came would already have installed the file and run the directive.
    EXPECT_EQ(Install(manifest, {{"good.txt", "good"}, {"evil.txt", "evil"}}), E_ACCESSDENIED)
        << c.destdir << " " << c.filename;
    EXPECT_EQ(sink_->codes, std::vector<LONG>{5017}) << c.destdir << " " << c.filename;
  }
  // The global assembly's section replaces the manifest's safe one.
  const std::string assembly =
      temp_.WriteFile("product.dga", "[Bad]\r\npackage=demo\r\ndestdir=$APPDIR$\\..\\..\r\nfilename=evil.txt\r\n");
  // From here on a section from this file takes the place of the one in the manifest. It names the
  // package demo, which is the base name of the file that Install writes.
  Put(&IUnPackager::put_GlobalAssemblyPath, assembly);
  sink_->codes.clear();
  // The manifest alone would pass, so the refusal can only come from the override, which climbs
  // two folders up from a\b\app to a.
  EXPECT_EQ(Install(before + "[Bad]\r\ndestdir=$APPDIR$\r\nfilename=fine.txt\r\n",
                    {{"good.txt", "good"}, {"evil.txt", "evil"}}),
            E_ACCESSDENIED);
  EXPECT_EQ(sink_->codes, std::vector<LONG>{5017});
  ::SetCurrentDirectoryA(previous);

  EXPECT_FALSE(FileExists(app + "\\good.txt"));
  EXPECT_EQ(StringOrMissing(HKEY_CURRENT_USER, scratch_.path(), "Ran"), "<missing>");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "First", "Destination"), "<missing>");
  // These are the places where the rows would land if they were followed: "..\\..\\evil.txt" from
  // a\b\app gives a\evil.txt, "$APPDIR$\\..\\..\\.." gives the test's own folder, and "relative"
  // gives cwd\relative.
  for (const char* folder : {"", "a", "a\\b", "cwd", "cwd\\relative", "cwd\\$WINDIR$",
                             "cwd\\%NO_SUCH_VARIABLE%"}) {
    EXPECT_FALSE(FileExists(temp_.Join(folder) + "\\evil.txt")) << folder;
  }
  EXPECT_FALSE(FileExists(app + "\\evil.txt"));
}

// Removal goes by the records: every file that a wildcard section wrote and
// every folder that the run made are recorded; what was there before is not,
// and a test run makes no folder at all.
TEST_F(UnpackRunTest, EveryWrittenFileAndMadeFolderIsRecorded) {
  // Makes app and app\lib before the run, so neither may be recorded as made by it.
  temp_.WriteFile("app\\lib\\kept.txt", "mine");
  const std::string manifest =
      "[Single]\r\ndestdir=$APPDIR$\\single\\deeper\r\nfilename=s.txt\r\n"
      "[Rest]\r\ndestdir=$APPDIR$\\lib\r\nfilename=*.*\r\nReplaceType=5\r\n";
  const std::vector<TestEntry> entries = {
      {"s.txt", "s"}, {"x.txt", "x"}, {"kept.txt", "new"}, {"bin\\deep\\y.txt", "y"}, {"bin\\z.txt", "z"}};
  // The test run comes first, while the folders are still absent, so that any it made would be
  // seen.
  ASSERT_TRUE(HrOk(Install(manifest, entries, true)));
  EXPECT_FALSE(FileExists(app_dir_ + "\\single"));
  EXPECT_FALSE(FileExists(app_dir_ + "\\lib\\bin"));
  ASSERT_TRUE(HrOk(Install(manifest, entries)));

  const std::string files = common::FilesKeyPath(product_.name());
  for (const char* written : {"lib\\x.txt", "lib\\bin\\deep\\y.txt", "lib\\bin\\z.txt"}) {
    // An empty string means that the value exists without data: the path is the value's name. An
    // absent record would read "<missing>".
    EXPECT_EQ(StringOrMissing(HKEY_LOCAL_MACHINE, files, app_dir_ + "\\" + written), "") << written;
  }
  // ReplaceType 5 left this file alone, so it must not be listed; a removal going by the records
  // would otherwise delete the user's own file.
  EXPECT_EQ(StringOrMissing(HKEY_LOCAL_MACHINE, files, app_dir_ + "\\lib\\kept.txt"), "<missing>");
  EXPECT_EQ(ReadFileText(app_dir_ + "\\lib\\kept.txt"), "mine");
  // The section's own record keeps its shape: the last entry's values.
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Rest", "Destination"), app_dir_ + "\\lib\\bin\\z.txt");
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Single", "Destination"), app_dir_ + "\\single\\deeper\\s.txt");

  // Folders go only when empty: recorded without "\*".
  const std::string directories = common::DirectoriesKeyPath(product_.name());
  // Each new level is recorded by itself, so single and single\deeper are two records although one
  // section made both.
  for (const char* made : {"single", "single\\deeper", "lib\\bin", "lib\\bin\\deep"}) {
    EXPECT_EQ(StringOrMissing(HKEY_LOCAL_MACHINE, directories, app_dir_ + "\\" + made), "") << made;
    EXPECT_EQ(StringOrMissing(HKEY_LOCAL_MACHINE, directories, app_dir_ + "\\" + made + "\\*"),
              "<missing>")
        << made;
  }
  for (const std::string& existing : {app_dir_, app_dir_ + "\\lib"}) {
    EXPECT_EQ(StringOrMissing(HKEY_LOCAL_MACHINE, directories, existing), "<missing>") << existing;
  }
}

// FileWasInstalledByDeployment marks what this product's runs wrote: a file
// left as it was gets no mark; one that an earlier run wrote keeps it.
TEST_F(UnpackRunTest, OnlyWrittenFilesAreMarkedAsInstalled) {
  temp_.WriteFile("app\\never.txt", "mine");
  temp_.WriteFile("app\\older.txt", "mine");
  SetLastWrite(app_dir_ + "\\older.txt", kTime);
  const std::string manifest =
      "[Never]\r\ndestdir=$APPDIR$\r\nfilename=never.txt\r\nReplaceType=5\r\n"
      "[Older]\r\ndestdir=$APPDIR$\r\nfilename=older.txt\r\nReplaceType=4\r\n"
      "[Fresh]\r\ndestdir=$APPDIR$\r\nfilename=fresh.txt\r\nReplaceType=5\r\n";
  TestEntry older{"older.txt", "package"};
  // One unit older than the file on disk, so type 4, which asks for a later time, leaves that file
  // as it is.
  older.last_write = kTime - 1;
  // In the second round fresh.txt exists and type 5 does not write it again, so the mark can only
  // have been kept from the first round.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(HrOk(Install(manifest, {{"never.txt", "package"}, older, {"fresh.txt", "package"}})));
    EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Never", "FileWasInstalledByDeployment"), "<missing>");
    EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Older", "FileWasInstalledByDeployment"), "<missing>");
    // Written by the first run, left as it is by the second.
    EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Fresh", "FileWasInstalledByDeployment"), "1") << run;
  }
  // A file that was left alone is still recorded with its destination; only the mark is absent.
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, "Never", "Destination"), app_dir_ + "\\never.txt");
  EXPECT_EQ(ReadFileText(app_dir_ + "\\never.txt"), "mine");
  EXPECT_EQ(ReadFileText(app_dir_ + "\\older.txt"), "mine");
}

// The user's Startup folder pointed at a folder of the test, and back as it
// was, type and bytes.
class StartupFolderOverride {
 public:
  explicit StartupFolderOverride(const std::string& folder) {
    if (FAILED(key_.Create(HKEY_CURRENT_USER, kKey))) return;
    DWORD size = sizeof(previous_);
    // Reads the old value before it is overwritten, with its type, so that the bytes can be put
    // back unchanged.
    had_value_ = ::RegQueryValueExA(key_.get(), kValue, nullptr, &type_, previous_, &size) == ERROR_SUCCESS;
    size_ = size;
    key_.WriteString(kValue, folder, true);
  }
  ~StartupFolderOverride() {
    if (had_value_) {
      ::RegSetValueExA(key_.get(), kValue, 0, type_, previous_, size_);
    } else {
      // There was no value before, so the right way back is to remove the one written here.
      key_.DeleteValue(kValue);
    }
  }

 private:
  static constexpr char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  static constexpr char kValue[] = "Startup";
  fw::RegKey key_;
  BYTE previous_[2 * MAX_PATH] = {};
  DWORD type_ = REG_SZ;
  DWORD size_ = 0;
  bool had_value_ = false;
};

// Without code rights even a data section starts no code: no module
// registers, no autostart key is written, nothing goes into Startup.
TEST_F(UnpackRunTest, WithoutCodeRightsNothingStartsOrRegisters) {
  ASSERT_TRUE(HrOk(unpackager_->put_CanInstallCode(VARIANT_FALSE)));
  const std::string startup = temp_.Join("startup");
  ASSERT_TRUE(::CreateDirectoryA(startup.c_str(), nullptr));
  // Has to live to the end of the test: its destructor gives the user the real Startup folder
  // back.
  const StartupFolderOverride redirect(startup);
  const std::string module_key = "TarvikUnpackTest." + product_.name();
  ::SetEnvironmentVariableA("TARVIK_TEST_MODULE_KEY", module_key.c_str());
  const std::string clsid = "{7A3C0F52-9E1B-4C6D-8A2F-5B4E3D2C1A0F}";
  const std::string run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string run_value = "TarvikUnpackTest." + product_.name();
  // data=1 in [Install] holds for every section, which is why [Plain] may write its value without
  // a data line of its own. What is refused below is therefore refused for what it would start,
  // not for being code.
  const std::string manifest =
      "[Install]\r\ndata=1\r\n"
      "[Run]\r\nregroot=HKCU\r\nkey=" + run_key + "\r\nname=" + run_value + "\r\nvalue=evil.exe\r\n"
      "[Plain]\r\nregroot=HKCU\r\nkey=" + scratch_.path() + "\r\nname=Data\r\nvalue=1\r\n"
      "[Link]\r\ncreateshortcut=" + startup + "\\evil.lnk\r\nTarget=C:\\evil.exe\r\n"
      "[Module]\r\ndestdir=$APPDIR$\r\nfilename=reg.dll\r\nRegisterModule=1\r\nregisterclsid=1\r\n"
      "clsid=" + clsid + "\r\n"
      "[Autostart]\r\ndestdir=" + startup + "\r\nfilename=evil.bat\r\n"
      "[Above]\r\ndestdir=" + temp_.path() + "\r\nfilename=*.*\r\n";
  const std::string module = ReadFileText(ExecutableDir() + "\\tarvik_test_register.dll");
  // [Module] takes reg.dll and [Autostart] takes evil.bat; the other two fall to [Above]. Its
  // folder is harmless, but the entry name startup\deep.bat leads into Startup, so the full path
  // has to be checked for each entry.
  const HRESULT hr = Install(manifest, {{"reg.dll", module}, {"evil.bat", "evil"},
                                       {"startup\\deep.bat", "evil"}, {"allowed.txt", "data"}});
  // Nor does an entry's own self-register flag, without a manifest.
  const HRESULT flagged = Install("", {{"flagged.dll", module,
                                        package_format::DPF_FLAG_APPDIR | package_format::DPF_FLAG_SELFREGISTER}});
  ::SetEnvironmentVariableA("TARVIK_TEST_MODULE_KEY", nullptr);
  const std::string classes = "Software\\Classes\\" + module_key;
  const std::string server = "Software\\Classes\\CLSID\\" + clsid;
  // The state is read into variables and the registry cleaned before the first assertion, because
  // a fatal one leaves the test at once and would leave the keys behind.
  const bool registered = testing_support::KeyExists(HKEY_LOCAL_MACHINE, classes);
  const bool server_written = testing_support::KeyExists(HKEY_LOCAL_MACHINE, server);
  const std::string run = StringOrMissing(HKEY_CURRENT_USER, run_key, run_value);
  fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, classes);
  fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, server);
  fw::RegKey run_values;
  // Only the test's own value is deleted: the Run key belongs to the user and may hold other
  // programs.
  if (SUCCEEDED(run_values.Open(HKEY_CURRENT_USER, run_key, KEY_SET_VALUE))) run_values.DeleteValue(run_value);

  ASSERT_TRUE(HrOk(hr));
  ASSERT_TRUE(HrOk(flagged));
  // The modules themselves are copied like any data; only their registration is left out.
  EXPECT_TRUE(FileExists(app_dir_ + "\\reg.dll"));
  EXPECT_TRUE(FileExists(app_dir_ + "\\flagged.dll"));
  EXPECT_FALSE(registered);
  EXPECT_FALSE(server_written);
  EXPECT_EQ(Component(HKEY_LOCAL_MACHINE, clsid, "FileWasSelfRegistered"), "<missing>");
  EXPECT_EQ(run, "<missing>");
  EXPECT_EQ(StringOrMissing(HKEY_CURRENT_USER, scratch_.path(), "Data"), "1");
  EXPECT_FALSE(FileExists(startup + "\\evil.lnk"));
  EXPECT_FALSE(FileExists(startup + "\\evil.bat"));
  EXPECT_FALSE(FileExists(startup + "\\deep.bat"));
  // The same wildcard section still writes its harmless entry, so one refused file does not block
  // the others.
  EXPECT_EQ(ReadFileText(temp_.Join("allowed.txt")), "data");
}

TEST(UnpackEventsTest, ProgressIsThrottledBelowATenth) {
  fw::ComPtr<RecordingSink> sink;
  sink.attach(new RecordingSink());
  sink->only_type = KELD_PROGRESS_UNPACKAGE;
  tarvik::UnpackEvents events;
  events.SetSink(fw::ComPtr<IKELDEvents>(sink.get()));
  // Of these eleven calls only 0 and 10 get through: the steps between are less than a tenth of
  // 100 away from the last report.
  for (long i = 0; i <= 10; ++i) events.Progress("p", i, 100);
  // 1 of 10 comes after 10 of 100, so the position falls and is reported. The step to 2 is a whole
  // tenth of the smaller total, and the return to 0 is again a fall, which makes five reports in
  // all.
  events.Progress("small total", 1, 10);
  events.Progress("small total", 2, 10);
  events.Progress("back", 0, 10);
  ASSERT_EQ(sink->reports.size(), 5u);
  EXPECT_EQ(sink->reports[0].progress, 0);
  EXPECT_EQ(sink->reports[1].progress, 10);
  EXPECT_EQ(sink->reports[2].message, "small total");
  EXPECT_EQ(sink->reports[4].message, "back");
}

}  // namespace
