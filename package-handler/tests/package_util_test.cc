/*
 * Writes small packages into a temporary folder, opens them through CPackageUtil and checks the
 * listing, the manifest text and the module registration. The fixture gives each test a fresh
 * object; SetPath names the package, then GetDPA reads its manifest while GetNextFile walks the
 * entries until kNoMoreEntries. The packages come from the real writer, from bytes laid out by
 * hand, or from good ones cut or altered, so both whole and damaged input is covered.
 */
#include "package-handler/package_util.h"

#include <string>
#include <vector>

#include "framework/bstr.h"
#include "framework/reg_key.h"
#include "package-handler/package_file_io.h"
#include "package-handler/package_file_writer.h"
#include "package-handler/tests/package_test_support.h"
#include "testing/test_support.h"

namespace tarvik {
namespace {

using package_tests::Content;
using testing_support::ExecutableDir;
using testing_support::FileExists;
using testing_support::HrOk;
using testing_support::KeyExists;
using testing_support::TempDir;

// Takes the results of one GetNextFile call. The numbers have no initial value, so they mean
// something only after Next returned S_OK.
struct Listed {
  std::string name;
  ULONG attributes, ms, ls, size;
  UINT_PTR modified;
};

class PackageUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { util_ = new CPackageUtil(); }
  void TearDown() override { util_->Release(); }

  // A failed ASSERT in here leaves only this helper; the test that called it runs on.
  void SetPath(const std::string& path) {
    fw::UniqueBstr text = fw::ToBstr(path);
    ASSERT_TRUE(HrOk(util_->SetPath(text.get())));
  }

  HRESULT Next(Listed* listed) {
    BSTR name = nullptr;
    const HRESULT hr = util_->GetNextFile(&name, &listed->attributes, &listed->ms, &listed->ls,
                                          &listed->modified, &listed->size);
    listed->name = fw::FromBstr(name);
    ::SysFreeString(name);
    return hr;
  }

  std::string Dpa(HRESULT* hr) {
    BSTR text = nullptr;
    *hr = util_->GetDPA(&text);
    const std::string result = fw::FromBstr(text);
    ::SysFreeString(text);
    return result;
  }

  // Each file is given as its source, the folder stored before its name, and its flags, so the
  // last one is listed as sub\c.txt with 4. The contents give the sizes 5, 1000 and 0.
  std::string WritePackage(const std::string& manifest) {
    const std::string output = dir_.Join("p.dpf");
    PackageWriteRequest request;
    request.output_path = output;
    request.files = {{dir_.WriteFile("a.txt", "alpha"), "", 1},
                     {dir_.WriteFile("big.dat", Content(1000)), "", 0},
                     {dir_.WriteFile("sub\\c.txt", ""), "sub", 4}};
    request.manifest = manifest;
    // EXPECT, because ASSERT works only in functions that return void.
    EXPECT_TRUE(HrOk(WritePackageFile(request)));
    return output;
  }

  TempDir dir_;
  CPackageUtil* util_ = nullptr;
};

TEST_F(PackageUtilTest, ListsThreeEntriesThenNoMore) {
  SetPath(WritePackage("[Install]\r\ndata=1\r\n"));
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Dpa(&hr), "[Install]\r\ndata=1\r\n");
  EXPECT_EQ(hr, S_OK);

  const std::vector<std::pair<std::string, ULONG>> expected = {
      {"a.txt", 1 | 0x10}, {"big.dat", 0}, {"sub\\c.txt", 4}};
  const ULONG sizes[] = {5, 1000, 0};
  // The second round proves that ResetEnum works after the listing has run off its end.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < expected.size(); ++i) {
      Listed listed;
      ASSERT_EQ(Next(&listed), S_OK);
      EXPECT_EQ(listed.name, expected[i].first);
      EXPECT_EQ(listed.attributes, expected[i].second);
      EXPECT_EQ(listed.size, sizes[i]);
      EXPECT_EQ(listed.ms, 0u);
      EXPECT_EQ(listed.ls, 0u);
      // Written a moment ago: within a day of now in local seconds.
      const uint64_t now = static_cast<uint64_t>(time(nullptr));
      // Both values are unsigned, so the smaller is taken from the larger; a plain difference
      // would wrap when local time is behind UTC.
      EXPECT_LT(listed.modified > now ? listed.modified - now : now - listed.modified, 86400u);
    }
    Listed listed;
    EXPECT_EQ(Next(&listed), kNoMoreEntries);
    EXPECT_EQ(Next(&listed), kNoMoreEntries);
    EXPECT_EQ(listed.name, "");
    ASSERT_TRUE(HrOk(util_->ResetEnum()));  // back to the first entry
  }
}

TEST_F(PackageUtilTest, LocalSecondsFollowTheDateRule) {
  FILETIME utc;
  SYSTEMTIME parts = {2020, 7, 0, 1, 12, 0, 0, 0};
  ASSERT_TRUE(::SystemTimeToFileTime(&parts, &utc));
  const uint64_t value = static_cast<uint64_t>(utc.dwHighDateTime) << 32 | utc.dwLowDateTime;
  SYSTEMTIME local;
  ASSERT_TRUE(::SystemTimeToTzSpecificLocalTime(nullptr, &parts, &local));
  // Counted from noon on the 1st, so even UTC-12 stays in July (00:00 on the 1st) and the month
  // needs no handling. At UTC+2 the local hour is 14, the shift 7200 and the expected value
  // 1593612000.
  const int64_t shift = ((local.wDay - 1) * 24 + local.wHour - 12) * 3600 + local.wMinute * 60;
  EXPECT_EQ(LocalUnixSeconds(value), static_cast<uint64_t>(1593604800 + shift));
  EXPECT_EQ(LocalUnixSeconds(0), 0u);
}

TEST_F(PackageUtilTest, PackageWithoutManifestHasEmptyDpa) {
  SetPath(WritePackage(""));
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Dpa(&hr), "");
  EXPECT_EQ(hr, S_OK);
  Listed listed;
  EXPECT_EQ(Next(&listed), S_OK);
}

TEST_F(PackageUtilTest, VersionZeroTableStandsAtTwelve) {
  // A 12-byte header, one 308-byte entry and three bytes of data; the zero fill also ends the name
  // copied in below.
  std::string bytes(12 + 308 + 3, '\0');
  bytes[4] = static_cast<char>(308 & 0xFF);
  bytes[5] = static_cast<char>(308 >> 8);
  // Read as a manifest size, this 64 would put the table at 76 instead of 12.
  bytes[8] = 0x40;  // ignored in version 0
  const size_t e = 12;
  bytes[e] = 1;
  bytes[e + 4] = 3;
  bytes[e + 8] = 3;
  bytes[e + 20] = 0x10 | 0x02;
  memcpy(&bytes[e + 24], "old.txt", 7);
  memcpy(&bytes[12 + 308], "abc", 3);
  SetPath(dir_.WriteFile("old.dpf", bytes));
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Dpa(&hr), "");
  Listed listed;
  ASSERT_EQ(Next(&listed), S_OK);
  EXPECT_EQ(listed.name, "old.txt");
  EXPECT_EQ(listed.attributes, 0x12u);
  EXPECT_EQ(listed.size, 3u);
  EXPECT_EQ(Next(&listed), kNoMoreEntries);
}

TEST_F(PackageUtilTest, PackageCutInItsDataListsWhatIsWhole) {
  const std::string good = testing_support::ReadFileText(WritePackage("[Install]\r\n"));
  // Header, the 11 characters of the manifest and three entries make 947 bytes. The first cut
  // leaves no file data at all, the second lacks just the last byte.
  const size_t data_start = 12 + 11 + 3 * 308;
  for (size_t length : {data_start, good.size() - 1}) {
    SetPath(dir_.WriteFile("cut" + std::to_string(length) + ".dpf", good.substr(0, length)));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Dpa(&hr), "[Install]\r\n") << length;
    std::vector<std::string> names;
    Listed listed;
    while (Next(&listed) == S_OK) names.push_back(listed.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "big.dat", "sub\\c.txt"})) << length;
    util_->Release();
    util_ = new CPackageUtil();
  }
}

TEST_F(PackageUtilTest, BrokenOrMissingPackagesListNothing) {
  const std::string good = testing_support::ReadFileText(WritePackage("[Install]\r\n"));
  // Truncated inside the table, and the manifest size past the end.
  std::string bad_manifest = good;
  bad_manifest[9] = 0x7F;
  // The first is cut 77 bytes into the table, which starts at 12 + 11 = 23; the last is shorter
  // than the header, and its explicit length keeps the zero byte.
  for (const std::string& bytes : {good.substr(0, 100), bad_manifest, std::string("\x02\0", 2)}) {
    CPackageUtil* util = new CPackageUtil();
    fw::UniqueBstr path = fw::ToBstr(dir_.WriteFile("broken.dpf", bytes));
    util->SetPath(path.get());
    BSTR name = nullptr, dpa = nullptr;
    ULONG a, ms, ls, size;
    UINT_PTR modified;
    EXPECT_EQ(util->GetNextFile(&name, &a, &ms, &ls, &modified, &size), kNoMoreEntries);
    EXPECT_EQ(util->GetDPA(&dpa), S_OK);
    EXPECT_EQ(fw::FromBstr(dpa), "");
    ::SysFreeString(dpa);
    util->Release();
  }

  // A path without a file: the open leaves an empty file there.
  const std::string missing = dir_.Join("missing.dpf");
  SetPath(missing);
  Listed listed;
  EXPECT_EQ(Next(&listed), kNoMoreEntries);
  EXPECT_TRUE(FileExists(missing));
  // A path that cannot be opened at all.
  CPackageUtil* util = new CPackageUtil();
  fw::UniqueBstr folder = fw::ToBstr(dir_.Join("no folder\\x.dpf"));
  util->SetPath(folder.get());
  HRESULT hr = E_FAIL;
  BSTR dpa = nullptr;
  hr = util->GetDPA(&dpa);
  // S_FALSE passes SUCCEEDED, so a caller has to compare the value to tell this from the S_OK of a
  // damaged package.
  EXPECT_EQ(hr, S_FALSE);
  ::SysFreeString(dpa);
  util->Release();
}

// The module registers HKEY_CLASSES_ROOT\<TARVIK_TEST_MODULE_KEY>: under a
// known root it is registered and unregistered, under any other name
// nothing happens, and every call answers S_OK.
TEST_F(PackageUtilTest, RegistrationWithUnknownRootDoesNothingAndSucceeds) {
  const std::string key = "TarvikPackageUtilTest.Module";
  // HKEY_CLASSES_ROOT merges the Software\Classes keys of the machine and the user, so both are
  // checked.
  const std::string classes_key = "Software\\Classes\\" + key;
  ::SetEnvironmentVariableA("TARVIK_TEST_MODULE_KEY", key.c_str());
  fw::UniqueBstr path = fw::ToBstr(ExecutableDir() + "\\tarvik_test_register.dll");
  fw::UniqueBstr machine = fw::ToBstr("HKLM");
  // Root names are matched by case, so hklm counts as unknown.
  const char* const unknown_roots[] = {"HKAR", "HKEY_AUTO_ROOT", "hklm", "bogus"};
  for (const char* root : unknown_roots) {
    fw::UniqueBstr name = fw::ToBstr(root);
    EXPECT_EQ(util_->RegisterModule(path.get(), name.get()), S_OK) << root;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, classes_key)) << root;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, classes_key)) << root;
  }
  EXPECT_EQ(util_->RegisterModule(path.get(), machine.get()), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, classes_key));
  // The key exists by now, so an unregistration that did act would show.
  for (const char* root : unknown_roots) {
    fw::UniqueBstr name = fw::ToBstr(root);
    EXPECT_EQ(util_->UnRegisterModule(path.get(), name.get()), S_OK) << root;
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, classes_key)) << root;
  }
  EXPECT_EQ(util_->UnRegisterModule(path.get(), machine.get()), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, classes_key));
  // Clears the key if unregistering failed, so that a later run starts without it.
  fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, classes_key);
  ::SetEnvironmentVariableA("TARVIK_TEST_MODULE_KEY", nullptr);
}

}  // namespace
}  // namespace tarvik
