/*
 * Writes installation records through the functions under test and reads the registry back to
 * compare whole sets of values. The fixture gives each test a product name of its own, taken from
 * a scratch key, so records of different tests do not meet below the shared root. A clean-up
 * object deletes that product's tree from both the user and the machine root afterwards. The
 * remaining tests cover the key paths, which need no registry, and the empty product name, which
 * writes directly below the shared root.
 */
#include "common/install_records.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/reg_key.h"
#include "testing/test_support.h"

namespace common {
namespace {

using testing_support::ScratchKey;

// All string values of one key, by name.
std::map<std::string, std::string> ValuesOf(HKEY root, const std::string& path) {
  std::map<std::string, std::string> values;
  fw::RegKey key;
  // A key that cannot be opened gives an empty map, the same result as a key without values, so
  // callers can use empty() to show that nothing was recorded.
  if (FAILED(key.Open(root, path, KEY_READ))) return values;
  std::string name;
  for (DWORD index = 0; SUCCEEDED(key.EnumValue(index, &name)); ++index) {
    std::string text;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a map.
    EXPECT_TRUE(SUCCEEDED(key.ReadString(name, &text))) << name;
    values[name] = text;
  }
  return values;
}

using Values = std::map<std::string, std::string>;

// A name of its own below the shared record root.
std::string UniqueRecordName(const ScratchKey& scratch) {
  // Keeps the part after the last backslash: a scratch path ending in "\k1" gives
  // "RecordsTest.k1". Without a backslash, npos + 1 is 0 and the whole path is kept.
  return "RecordsTest." + scratch.path().substr(scratch.path().rfind('\\') + 1);
}

// Removes `path` below the record root from both roots when it goes, also
// when the test ends by an exception.
class RecordCleanUp {
 public:
  explicit RecordCleanUp(std::string path) : path_(std::move(path)) {}
  ~RecordCleanUp() {
    fw::RegKey::DeleteTree(HKEY_CURRENT_USER, path_);
    fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, path_);
  }
  // A copy would delete the same trees a second time, and earlier than the test expects.
  RecordCleanUp(const RecordCleanUp&) = delete;
  RecordCleanUp& operator=(const RecordCleanUp&) = delete;

 private:
  const std::string path_;
};

// A product key of its own, removed from both roots afterwards.
class InstallRecordsTest : public ::testing::Test {
 protected:
  std::string Component(const std::string& name) const {
    return ComponentsKeyPath(product_) + "\\" + name;
  }
  // The order of these members matters: product_ is built from scratch_, and clean_up_ from
  // product_. They are destroyed in reverse, so the records go before the scratch key.
  ScratchKey scratch_;
  const std::string product_ = UniqueRecordName(scratch_);
  const RecordCleanUp clean_up_{RecordRootPath(product_)};
};

TEST(RecordPathsTest, BuildsKeyPaths) {
  EXPECT_EQ(RecordRootPath(""), "Software\\Corvane\\VOXL");
  EXPECT_EQ(RecordRootPath("P"), "Software\\Corvane\\VOXL\\P");
  EXPECT_EQ(ComponentsKeyPath(""), "Software\\Corvane\\VOXL\\Installed Components");
  EXPECT_EQ(ComponentsKeyPath("P"), "Software\\Corvane\\VOXL\\P\\Installed Components");
  EXPECT_EQ(RegistryEntriesKeyPath("P"), "Software\\Corvane\\VOXL\\P\\Registry Entries");
  EXPECT_EQ(DirectoriesKeyPath("P"), "Software\\Corvane\\VOXL\\P\\Directories");
  EXPECT_EQ(FilesKeyPath("P"), "Software\\Corvane\\VOXL\\P\\Files");
  EXPECT_EQ(FileTypesKeyPath(""), "Software\\Corvane\\VOXL\\File Types");
}

TEST_F(InstallRecordsTest, RecordsFileUnderClsidOrExpandedSectionName) {
  // The two flags are "self-registered" and "current user". With true and false the record lands
  // under HKEY_LOCAL_MACHINE and carries FileWasSelfRegistered.
  RecordInstalledFile(product_, "{0A1B2C3D-0000-1111-2222-333344445555}", "Viewer",
                      "c:\\apps\\x\\viewer.dll", true, false, "1.2.3.4", 1, "Viewer");
  EXPECT_EQ(ValuesOf(HKEY_LOCAL_MACHINE, Component("{0A1B2C3D-0000-1111-2222-333344445555}")),
            (Values{{"", "Viewer"},
                    {"Version", "1.2.3.4"},
                    {"FileName", "viewer.dll"},
                    {"Destination", "c:\\apps\\x\\viewer.dll"},
                    {"FileWasInstalledByDeployment", "1"},
                    {"FileWasSelfRegistered", "1"}}));

  // Without a CLSID the key is named by the last argument, "Help.eng", while the default value
  // keeps the unexpanded section name. Neither of the two "FileWas" values may appear here.
  RecordInstalledFile(product_, "", "Help$LANGUAGE_EXTENSION$", "c:\\apps\\help.eng.chm", false,
                      true, "0.0.0.0", kReplaceTypeNeverWritten, "Help.eng");
  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, Component("Help.eng")),
            (Values{{"", "Help$LANGUAGE_EXTENSION$"},
                    {"Version", "0.0.0.0"},
                    {"FileName", "help.eng.chm"},
                    {"Destination", "c:\\apps\\help.eng.chm"}}));
  EXPECT_TRUE(ValuesOf(HKEY_LOCAL_MACHINE, Component("Help.eng")).empty());
}

TEST_F(InstallRecordsTest, LaterRecordKeepsOtherValues) {
  fw::RegKey key;
  ASSERT_TRUE(SUCCEEDED(key.Create(HKEY_CURRENT_USER, Component("C"))));
  ASSERT_TRUE(SUCCEEDED(key.WriteString("Extra", "kept")));
  // The old version is there to be overwritten, whereas "Extra" is a value the record does not
  // know and must leave alone.
  ASSERT_TRUE(SUCCEEDED(key.WriteString("Version", "0.9")));
  RecordInstalledFile(product_, "C", "S", "plain.dll", false, true, "2.0", 1, "S");
  const Values values = ValuesOf(HKEY_CURRENT_USER, Component("C"));
  EXPECT_EQ(values.at("Extra"), "kept");
  EXPECT_EQ(values.at("Version"), "2.0");
  EXPECT_EQ(values.at("FileName"), "plain.dll");
}

TEST_F(InstallRecordsTest, EmptyComponentNameWritesOnComponentsKey) {
  // With neither a CLSID nor a section name there is no subkey to write to. Both records therefore
  // land on the components key itself, and the second replaces the first.
  RecordInstalledFile(product_, "", "", "c:\\a\\first.dll", false, true, "1.0.0.0", 1, "");
  RecordInstalledFile(product_, "", "", "c:\\a\\second.dll", false, true, "2.0.0.0", 1, "");
  const Values values = ValuesOf(HKEY_CURRENT_USER, ComponentsKeyPath(product_));
  EXPECT_EQ(values.at("Destination"), "c:\\a\\second.dll");
  EXPECT_EQ(values.at("Version"), "2.0.0.0");
}

TEST(InstallRecordsEmptyProductTest, WritesDirectlyUnderRecordRoot) {
  ScratchKey scratch;
  const std::string component = UniqueRecordName(scratch);
  const std::string path = "Software\\Corvane\\VOXL\\Installed Components\\" + component;
  // Cleans up the component's own key, because the record root of an empty product is shared and
  // deleting it would take other products' records along.
  const RecordCleanUp clean_up(path);
  RecordInstalledFile("", component, "S", "c:\\s.dll", false, true, "1.0", 1, "S");
  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, path).at("Destination"), "c:\\s.dll");
}

TEST_F(InstallRecordsTest, ListsComponentsUserFirstThenMachine) {
  // The machine record is written first, so the expected list shows that the order comes from the
  // roots and not from the time of writing.
  RecordInstalledFile(product_, "{B}", "MachineB", "b.dll", false, false, "1", 1, "MachineB");
  RecordInstalledFile(product_, "C1", "UserA*1.0", "a.dll", false, true, "1", 1, "UserA");
  RecordInstalledFile(product_, "", "User$X$", "c.dll", false, true, "1", 1, "C2");
  // The earlier entry shows that the function appends to the list instead of replacing it.
  std::vector<std::string> list = {"earlier"};
  ListInstalledComponents(product_, &list);
  EXPECT_EQ(list, (std::vector<std::string>{"earlier", "UserA*1.0", "User$X$", "MachineB"}));
}

TEST_F(InstallRecordsTest, ValueRecords) {
  // The flag set to true adds "*" to the value name, giving "HKAR\Software\X\Y*"; the next call
  // passes false and its name ends in plain "N".
  EXPECT_TRUE(RecordRegistryEntry(HKEY_CURRENT_USER, product_, "HKAR", "Software\\X", "Y", true,
                                  "expanded"));
  EXPECT_TRUE(RecordRegistryEntry(HKEY_CURRENT_USER, product_, "HKEY_LOCAL_MACHINE", "Software\\X",
                                  "N", false, "42"));
  // For directories the flag appends "\*" to the path, so the two calls record "c:\apps\x\*" and
  // "c:\apps\y".
  EXPECT_TRUE(RecordDirectory(HKEY_CURRENT_USER, product_, "c:\\apps\\x", true));
  EXPECT_TRUE(RecordDirectory(HKEY_CURRENT_USER, product_, "c:\\apps\\y", false));
  EXPECT_TRUE(RecordShortcut(HKEY_CURRENT_USER, product_, "c:\\menu\\x.lnk"));
  EXPECT_TRUE(RecordFileType(HKEY_CURRENT_USER, product_, "X.Document", ".xdoc"));

  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, RegistryEntriesKeyPath(product_)),
            (Values{{"HKAR\\Software\\X\\Y*", "expanded"},
                    {"HKEY_LOCAL_MACHINE\\Software\\X\\N", "42"}}));
  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, DirectoriesKeyPath(product_)),
            (Values{{"c:\\apps\\x\\*", ""}, {"c:\\apps\\y", ""}}));
  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, FilesKeyPath(product_)), (Values{{"c:\\menu\\x.lnk", ""}}));
  EXPECT_EQ(ValuesOf(HKEY_CURRENT_USER, FileTypesKeyPath(product_)),
            (Values{{"X.Document", ".xdoc"}}));
  EXPECT_FALSE(WriteRecordValue(nullptr, FilesKeyPath(product_), "v", ""));
}

}  // namespace
}  // namespace common
