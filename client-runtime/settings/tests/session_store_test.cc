/*
 * Runs the session store against real keys of HKEY_CURRENT_USER and settings files in a temporary
 * directory. The fixture derives one product key from its scratch key, and the tests build
 * sessions under it with SaveDeploymentSettings or with raw registry writes. They then read back
 * through LoadSettings, GetProperty, the settings file functions or the enumeration, and compare
 * the fields. Several tests reuse an already filled settings object on purpose, because what a
 * load empties, replaces or keeps shows only against older content. TearDown deletes the product's
 * records after the test.
 */
#include "client-runtime/settings/session_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/install_records.h"
#include "common/profile_values.h"
#include "framework/reg_key.h"
#include "testing/test_support.h"

namespace wexlor {
namespace {

using testing_support::HrOk;
using testing_support::ScratchKey;
using testing_support::TempDir;

// Settings that differ from the initial values in every stored field.
DeploymentSettings SampleSettings(const std::string& product, const std::string& session) {
  DeploymentSettings s;
  s.ProductKey = product;
  s.DeploymentSessionID = session;
  s.ProductName = "Viewer Suite";
  s.LanguageCode = "deu";
  s.Name = "Branch office";
  s.LaunchURL = "http://server/launch.html";
  s.ApplicationPath = "c:\\apps\\viewer";
  s.UserDirectory = "c:\\users\\me\\viewer";
  s.DeploymentAssemblyURL = "http://server/viewer.dga";
  s.PackageBaseURL = "http://server/packages/";
  s.Organization = "Branch";
  // The flags, the false SupportUninstall and the 4500 below also serve as the old numbers that a
  // load of a sparse or absent session has to keep.
  s.InstallFlags = kInstallPerUser | kPromptForApplicationPath;
  s.SupportUninstall = false;
  s.ConnectionTimeout = 4500;
  // Two entries, so the second is stored as EnsureObjectExists1, the value whose type the save
  // test reads.
  s.EnsureList = {"Viewer*1.0", "{0A1B2C3D-0000-1111-2222-333344445555}*2.5"};
  return s;
}

// Uses EXPECT throughout, so one run reports every field that differs. The product key and session
// are compared too: a caller comparing two sessions must first make their identifiers equal.
void ExpectStoredFieldsEqual(const DeploymentSettings& a, const DeploymentSettings& b) {
  EXPECT_EQ(a.ProductKey, b.ProductKey);
  EXPECT_EQ(a.DeploymentSessionID, b.DeploymentSessionID);
  EXPECT_EQ(a.ProductName, b.ProductName);
  EXPECT_EQ(a.LanguageCode, b.LanguageCode);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.LaunchURL, b.LaunchURL);
  EXPECT_EQ(a.ApplicationPath, b.ApplicationPath);
  EXPECT_EQ(a.UserDirectory, b.UserDirectory);
  EXPECT_EQ(a.DeploymentAssemblyURL, b.DeploymentAssemblyURL);
  EXPECT_EQ(a.PackageBaseURL, b.PackageBaseURL);
  EXPECT_EQ(a.Organization, b.Organization);
  EXPECT_EQ(a.InstallFlags, b.InstallFlags);
  EXPECT_EQ(a.SupportUninstall, b.SupportUninstall);
  EXPECT_EQ(a.ConnectionTimeout, b.ConnectionTimeout);
  EXPECT_EQ(a.EnsureList, b.EnsureList);
}

class SessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last component of the scratch path keeps the product key a single key name; a key with
    // backslashes would be refused by SessionKeyPath and nothing would be stored. A path ending in
    // "\T12" gives "SessionsTest.T12".
    product_ = "SessionsTest." + scratch_.path().substr(scratch_.path().rfind('\\') + 1);
  }
  void TearDown() override {
    // Sessions are stored under the user's real hive and would outlast the run. gtest calls
    // TearDown after a failed ASSERT in the test body as well.
    fw::RegKey::DeleteTree(HKEY_CURRENT_USER, common::RecordRootPath(product_));
  }
  // Type of one value of a session key; REG_NONE when absent.
  DWORD TypeOf(const std::string& session, const std::string& name) {
    fw::RegKey key;
    DWORD type = REG_NONE;
    std::string data;
    // A key that does not open and a value that cannot be read both end as REG_NONE, so callers
    // cannot tell a missing session from a missing value.
    if (FAILED(key.Open(HKEY_CURRENT_USER, SessionKeyPath(product_, session))) ||
        FAILED(key.ReadBytes(name, 4096, &data, &type))) {
      return REG_NONE;
    }
    return type;
  }
  void WriteValue(const std::string& session, const std::string& name, const std::string& text) {
    fw::RegKey key;
    // Create makes the session when it is absent, so a session can consist of just the values a
    // test writes. A failed ASSERT leaves this helper, not the calling test.
    ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER, SessionKeyPath(product_, session))));
    ASSERT_TRUE(HrOk(key.WriteString(name, text)));
  }

  ScratchKey scratch_;
  TempDir dir_;
  std::string product_;
};

TEST_F(SessionStoreTest, SessionKeyPaths) {
  EXPECT_EQ(SessionKeyPath("P", "S"), "Software\\Corvane\\VOXL\\P\\DeploymentSession\\S");
  EXPECT_EQ(SessionKeyPath("P", ""), "Software\\Corvane\\VOXL\\P\\DeploymentSession");
  // An empty part drops out together with its separator, so no doubled backslash appears in the
  // path.
  EXPECT_EQ(SessionKeyPath("", "S"), "Software\\Corvane\\VOXL\\DeploymentSession\\S");
}

TEST_F(SessionStoreTest, SaveThenLoadIntoFreshSettings) {
  // The empty identifier stores the values directly in the DeploymentSession key, which has to
  // round-trip like a named session.
  for (const std::string session : {"Branch", ""}) {
    SCOPED_TRACE("session [" + session + "]");
    const DeploymentSettings saved = SampleSettings(product_, session);
    SaveDeploymentSettings(saved);

    for (const char* text : {"ProductName", "ProductKey", "InstallDir", "EnsureObjectExists1"}) {
      EXPECT_EQ(TypeOf(session, text), static_cast<DWORD>(REG_SZ)) << text;
    }
    // SupportUninstall is false in the sample, so this also shows that a zero is written as a
    // DWORD and not left out.
    for (const char* number : {"InstallFlags", "SupportUninstall", "ConnectionTimeout"}) {
      EXPECT_EQ(TypeOf(session, number), static_cast<DWORD>(REG_DWORD)) << number;
    }

    // Starts from initial values, which the sample differs from in each stored field; a field that
    // was not saved or not loaded therefore shows up as a mismatch.
    DeploymentSettings loaded;
    LoadSettings(product_, session, &loaded);
    ExpectStoredFieldsEqual(loaded, saved);
  }
}

TEST_F(SessionStoreTest, ShorterEnsureListRemovesTheOlderEntries) {
  DeploymentSettings settings = SampleSettings(product_, "S");
  settings.EnsureList = {"A*1", "B*1", "C*1"};
  SaveDeploymentSettings(settings);
  settings.EnsureList = {"D*2"};
  SaveDeploymentSettings(settings);
  // "D*2" overwrites entry 0. If entries 1 and 2 stayed, the numbering would have no gap and a
  // load would return D*2, B*1, C*1.
  EXPECT_EQ(TypeOf("S", "EnsureObjectExists1"), static_cast<DWORD>(REG_NONE));
  EXPECT_EQ(TypeOf("S", "EnsureObjectExists2"), static_cast<DWORD>(REG_NONE));
  DeploymentSettings loaded;
  LoadSettings(product_, "S", &loaded);
  EXPECT_EQ(loaded.EnsureList, std::vector<std::string>{"D*2"});

  settings.EnsureList.clear();
  SaveDeploymentSettings(settings);
  // `loaded` still holds "D*2" from the load above, so an empty result proves that the list is
  // replaced and not appended to.
  LoadSettings(product_, "S", &loaded);
  EXPECT_TRUE(loaded.EnsureList.empty());
}

TEST_F(SessionStoreTest, MissingValuesEmptyStringsAndKeepNumbers) {
  WriteValue("Sparse", "PackageBaseURL", "http://server/");
  WriteValue("Sparse", "EnsureObjectExists1", "Orphan*1");  // numbering starts at 1
  // Filled with another product's values, so each field below shows whether the load set it,
  // emptied it or left it alone.
  DeploymentSettings settings = SampleSettings("Other", "Other");
  LoadSettings(product_, "Sparse", &settings);
  EXPECT_EQ(settings.ProductKey, product_);
  EXPECT_EQ(settings.DeploymentSessionID, "Sparse");
  EXPECT_EQ(settings.PackageBaseURL, "http://server/");
  EXPECT_EQ(settings.Organization, "");  // not back to the initial value
  EXPECT_EQ(settings.ProductName, "");
  EXPECT_EQ(settings.InstallFlags, kInstallPerUser | kPromptForApplicationPath);
  EXPECT_FALSE(settings.SupportUninstall);
  EXPECT_EQ(settings.ConnectionTimeout, 4500);
  // Without entry 0 the gap comes first, so the stored entry 1 is not reached and the sample's two
  // entries are gone.
  EXPECT_TRUE(settings.EnsureList.empty());

  // A session key that does not exist acts like one without values: the URL loaded just before is
  // emptied and the numbers stay.
  LoadSettings(product_, "Absent", &settings);
  EXPECT_EQ(settings.PackageBaseURL, "");
  EXPECT_EQ(settings.InstallFlags, kInstallPerUser | kPromptForApplicationPath);
}

TEST_F(SessionStoreTest, SettingsFileNamesProductAndSession) {
  SaveDeploymentSettings(SampleSettings(product_, "Branch"));
  DeploymentSettings source = SampleSettings(product_, "Branch");
  // Differs from the stored "Viewer Suite", so the comparison after the read tells which of the
  // two names wins.
  source.ProductName = "Name in the file";
  const std::string path = dir_.Join("branch.fad");
  WriteSettingsToFile(path, source);
  EXPECT_EQ(common::ReadProfileString(path, "VOXL", "ProductKey"), product_);
  // Section and key names are matched without regard to case.
  EXPECT_EQ(common::ReadProfileString(path, "voxl", "productname"), "Name in the file");
  EXPECT_EQ(common::ReadProfileString(path, "VOXL", "DeploymentSessionID"), "Branch");

  DeploymentSettings loaded;
  ReadSettingsFromFile(path, &loaded);
  // The session is loaded after the file is read, so the stored product name replaces the one from
  // the file.
  ExpectStoredFieldsEqual(loaded, SampleSettings(product_, "Branch"));

  // No stored session: the product name in the file does not survive.
  const std::string orphan =
      dir_.WriteFile("orphan.fad",
                     "[VOXL]\r\nProductKey=" + product_ +
                         "\r\nProductName=Orphan\r\nDeploymentSessionID=None\r\n");
  ReadSettingsFromFile(orphan, &loaded);
  EXPECT_EQ(loaded.ProductKey, product_);
  EXPECT_EQ(loaded.DeploymentSessionID, "None");
  EXPECT_EQ(loaded.ProductName, "");

  ReadSettingsFromFile(dir_.Join("absent.fad"), &loaded);
  // Only the identifiers are checked. With both empty the load addresses the DeploymentSession key
  // that belongs to no product, whose content this fixture does not control.
  EXPECT_EQ(loaded.ProductKey, "");
  EXPECT_EQ(loaded.DeploymentSessionID, "");
}

TEST_F(SessionStoreTest, WriteDeploymentSettingsToFileTakesTheStoredName) {
  SaveDeploymentSettings(SampleSettings(product_, "Branch"));
  const std::string path = dir_.Join("export.fad");
  // The call receives no settings object, so the product name in the file has to come from the
  // stored session.
  WriteDeploymentSettingsToFile(product_, "Branch", path);
  EXPECT_EQ(common::ReadProfileString(path, "VOXL", "ProductKey"), product_);
  EXPECT_EQ(common::ReadProfileString(path, "VOXL", "ProductName"), "Viewer Suite");
  EXPECT_EQ(common::ReadProfileString(path, "VOXL", "DeploymentSessionID"), "Branch");
}

TEST_F(SessionStoreTest, FreeValuesStayWithTheirSession) {
  DeploymentSettings settings = SampleSettings(product_, "Branch");
  EXPECT_EQ(GetProperty(settings, "Colour"), "");
  // The session has not been saved yet; setting a free value is enough to create its key.
  SetProperty(settings, "Colour", "blue");
  EXPECT_EQ(GetProperty(settings, "Colour"), "blue");
  EXPECT_EQ(GetProperty(settings, "colour"), "blue");
  EXPECT_EQ(GetProperty(settings, "Missing"), "");
  // 600 characters exceed the 520 of kPropertyValueSize. The result is empty, not the first part
  // of the text.
  SetProperty(settings, "Long", std::string(600, 'x'));
  EXPECT_EQ(GetProperty(settings, "Long"), "");  // does not fit the buffer

  SaveDeploymentSettings(settings);
  // "Kept" is no session value and must survive the copy, while "Name" is one and must be
  // overwritten.
  WriteValue("Copy", "Kept", "yes");
  WriteValue("Copy", "Name", "old name");
  CopyDeploymentSession(product_, "Branch", "Copy");
  DeploymentSettings copy;
  LoadSettings(product_, "Copy", &copy);
  // The copy carries its own identifier, the one stored field in which it may differ from the
  // source.
  settings.DeploymentSessionID = "Copy";
  ExpectStoredFieldsEqual(copy, settings);
  EXPECT_EQ(GetProperty(copy, "Colour"), "");
  EXPECT_EQ(GetProperty(copy, "Kept"), "yes");
}

TEST_F(SessionStoreTest, EnumeratesSessionIdentifiers) {
  DeploymentSessionEnumeration sessions;
  long cookie = 0;
  std::string name = "untouched";
  sessions.Next(product_, &cookie, &name);
  EXPECT_EQ(cookie, 0);
  EXPECT_EQ(name, "untouched");

  // Created in alphabetical order, so creation order and name order agree for the comparison
  // below.
  for (const char* id : {"Alpha", "Beta", "Gamma"}) SaveDeploymentSettings(SampleSettings(product_, id));
  std::vector<std::string> names;
  cookie = 0;
  // Three sessions take four calls: the cookie becomes 1, 2, 3 and then 0. The limit of 10 ends
  // the loop if the cookie does not return to 0.
  for (int calls = 0; calls < 10; ++calls) {
    sessions.Next(product_, &cookie, &name);
    if (cookie == 0) break;
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

  // 3 is the number of sessions and so the first position past the end; -1 checks that a negative
  // cookie is not used as an index.
  for (long out_of_range : {3L, 99L, -1L}) {
    cookie = out_of_range;
    name = "untouched";
    sessions.Next(product_, &cookie, &name);
    EXPECT_EQ(cookie, 0) << out_of_range;
    EXPECT_EQ(name, "untouched");
  }
  // A nonzero cookie does not list afresh: it reads position 2 of the list made at the last cookie
  // 0, which reaching the end has not discarded.
  cookie = 2;
  sessions.Next(product_, &cookie, &name);
  EXPECT_EQ(cookie, 3);
  EXPECT_EQ(name, "Gamma");
}

}  // namespace
}  // namespace wexlor
