// The control's script utilities through its interface, against Wine's real
// registry, file system, shell links and process start.
#include "control/deployment_setup.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "common/file_paths.h"
#include "common/install_records.h"
#include "common/path_variables.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/reg_key.h"
#include "testing/page-host/page_windows.h"
#include "testing/test_support.h"

namespace wexlor {
namespace {

using testing_support::HrOk;

constexpr char kProduct[] = "Script Utilities Test";

fw::UniqueBstr Bstr(const std::string& text) { return fw::ToBstr(text); }

// The value `name` of `root`\`path` as text; nullopt when it cannot be read.
std::optional<std::string> ReadValue(HKEY root, const std::string& path, const std::string& name) {
  fw::RegKey key;
  std::string text;
  if (FAILED(key.Open(root, path)) || FAILED(key.ReadString(name, &text))) return std::nullopt;
  return text;
}

bool KeyExists(HKEY root, const std::string& path) {
  fw::RegKey key;
  return SUCCEEDED(key.Open(root, path));
}

void DeleteProductRecords() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    fw::RegKey::DeleteTree(root, common::RecordRootPath(kProduct));
  }
}

class ScriptUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteProductRecords();
    ASSERT_TRUE(HrOk(CDeploymentSetup::Create(IID_IDeploymentSetup, control_.put_void())));
    ASSERT_TRUE(HrOk(control_->put_ProductKey(Bstr(kProduct).get())));
  }
  void TearDown() override {
    control_.reset();
    DeleteProductRecords();
  }
  void SetPerUser(bool per_user) {
    ASSERT_TRUE(HrOk(control_->put_InstallationType(
        per_user ? DEPLOY_INSTALL_TYPE_PER_USER : DEPLOY_INSTALL_TYPE_ALL_USER)));
  }

  fw::ComPtr<IDeploymentSetup> control_;
  testing_support::TempDir dir_;
};

// == Registry readers ==

class RegistryReadersTest : public ScriptUtilitiesTest {
 protected:
  void SetUp() override {
    ScriptUtilitiesTest::SetUp();
    fw::RegKey key;
    ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER, scratch_.path())));
    ASSERT_TRUE(HrOk(key.WriteString("", "the default")));
    ASSERT_TRUE(HrOk(key.WriteString("text", "hello")));
    ASSERT_TRUE(HrOk(key.WriteString("bare", "no terminator", false)));
    ASSERT_TRUE(HrOk(key.WriteString("number", " -42abc")));
    ASSERT_TRUE(HrOk(key.WriteString("letters", "abc")));
    ASSERT_TRUE(HrOk(key.WriteString("huge", "99999999999")));
    ASSERT_TRUE(HrOk(key.WriteDword("dword", 0x2A)));
    ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER, scratch_.path() + "\\Sub")));
  }
  std::string Path(const std::string& rest) const { return "HKCU\\" + scratch_.path() + rest; }

  testing_support::ScratchKey scratch_;
};

TEST_F(RegistryReadersTest, DoesRegistryKeyExist) {
  const struct {
    std::string key;
    HRESULT hr;
    VARIANT_BOOL exists;
  } cases[] = {
      {Path(""), S_OK, VARIANT_TRUE},
      {Path("\\Sub"), S_OK, VARIANT_TRUE},
      {"HKEY_CURRENT_USER\\" + scratch_.path(), S_OK, VARIANT_TRUE},
      {"HKLM\\Software", S_OK, VARIANT_TRUE},
      {"HKCR\\CLSID", S_OK, VARIANT_TRUE},
      {Path("\\Missing"), S_OK, VARIANT_FALSE},
      // Root names keep their case; the runtime knows no automatic root.
      {"hklm\\Software", S_OK, VARIANT_FALSE},
      {"HKAR\\Software", S_OK, VARIANT_FALSE},
      {"Software", E_INVALIDARG, VARIANT_FALSE},
      {"", E_INVALIDARG, VARIANT_FALSE},
  };
  for (const auto& c : cases) {
    VARIANT_BOOL exists = 7;
    EXPECT_EQ(control_->DoesRegistryKeyExist(Bstr(c.key).get(), &exists), c.hr) << c.key;
    EXPECT_EQ(exists, c.exists) << c.key;
  }
  EXPECT_EQ(control_->DoesRegistryKeyExist(Bstr(Path("")).get(), nullptr), E_POINTER);
}

TEST_F(RegistryReadersTest, GetRegistryValueAsString) {
  const struct {
    std::string path;
    HRESULT hr;
    const char* value;  // null: the output stays as it was
  } cases[] = {
      {Path("\\text"), S_OK, "hello"},
      {Path("\\bare"), S_OK, "no terminator"},
      {Path("\\"), S_OK, "the default"},
      // Any type, as its bytes up to the first zero.
      {Path("\\dword"), S_OK, "*"},
      {Path("\\missing"), S_FALSE, nullptr},
      {Path("\\Missing\\text"), S_FALSE, nullptr},
      {"hkcu\\" + scratch_.path() + "\\text", S_FALSE, nullptr},
      {"HKCU\\Software", E_INVALIDARG, nullptr},
      {"text", E_INVALIDARG, nullptr},
  };
  for (const auto& c : cases) {
    fw::UniqueBstr before = Bstr("before");
    BSTR value = before.get();
    EXPECT_EQ(control_->GetRegistryValueAsString(Bstr(c.path).get(), &value), c.hr) << c.path;
    if (c.value) {
      EXPECT_NE(value, before.get());
      EXPECT_EQ(fw::FromBstr(value), c.value) << c.path;
      ::SysFreeString(value);
    } else {
      EXPECT_EQ(value, before.get()) << c.path;
    }
  }
  EXPECT_EQ(control_->GetRegistryValueAsString(Bstr(Path("\\text")).get(), nullptr), E_INVALIDARG);
}

TEST_F(RegistryReadersTest, GetRegistryValueAsLong) {
  const struct {
    std::string path;
    HRESULT hr;
    LONG value;
  } cases[] = {
      {Path("\\number"), S_OK, -42},
      {Path("\\letters"), S_OK, 0},
      {Path("\\huge"), S_OK, LONG_MAX},
      // A DWORD is read as text too: 0x2A is "*".
      {Path("\\dword"), S_OK, 0},
      {Path("\\missing"), S_FALSE, 1234},
      {"hkcu\\" + scratch_.path() + "\\number", S_FALSE, 1234},
      {"HKCU\\number", E_INVALIDARG, 1234},
  };
  for (const auto& c : cases) {
    LONG value = 1234;
    EXPECT_EQ(control_->GetRegistryValueAsLong(Bstr(c.path).get(), &value), c.hr) << c.path;
    EXPECT_EQ(value, c.value) << c.path;
  }
  EXPECT_EQ(control_->GetRegistryValueAsLong(Bstr(Path("\\number")).get(), nullptr), E_INVALIDARG);
}

// == CreateDirectory ==

TEST_F(ScriptUtilitiesTest, CreateDirectoryRecordsByUninstallType) {
  ASSERT_TRUE(HrOk(control_->put_UserDirectory(Bstr(dir_.path()).get())));
  const struct {
    bool per_user_product;
    long for_who;
    long uninstall;
    HKEY record_root;  // null: no record
    const char* suffix;
  } cases[] = {
      {false, DEPLOY_INSTALL_TYPE_DEFAULT, DEPLOY_UNINSTALL_TYPE_RECURSIVE, HKEY_LOCAL_MACHINE,
       "\\*"},
      {false, DEPLOY_INSTALL_TYPE_ALL_USER, DEPLOY_UNINSTALL_TYPE_NORMAL, HKEY_LOCAL_MACHINE, ""},
      {false, DEPLOY_INSTALL_TYPE_ALL_USER, 5, HKEY_LOCAL_MACHINE, ""},
      {false, DEPLOY_INSTALL_TYPE_ALL_USER, DEPLOY_UNINSTALL_TYPE_NEVER, nullptr, ""},
      // Per-user directories are recorded for the user even for an all-users product.
      {false, DEPLOY_INSTALL_TYPE_PER_USER, DEPLOY_UNINSTALL_TYPE_RECURSIVE, HKEY_CURRENT_USER,
       "\\*"},
      {true, DEPLOY_INSTALL_TYPE_ALL_USER, DEPLOY_UNINSTALL_TYPE_NORMAL, HKEY_CURRENT_USER, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    DeleteProductRecords();
    SetPerUser(c.per_user_product);
    const std::string name = "case" + std::to_string(n++);
    EXPECT_TRUE(HrOk(control_->CreateDirectory(
        Bstr("$USERDIR$\\" + name + "\\nested\\deep").get(),
        static_cast<DEPLOY_INSTALL_TYPE>(c.for_who),
        static_cast<DEPLOY_UNINSTALL_TYPE>(c.uninstall))));
    const std::string path = dir_.Join(name + "\\nested\\deep");
    EXPECT_TRUE(common::IsDirectory(path)) << path;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      const std::optional<std::string> record =
          ReadValue(root, common::DirectoriesKeyPath(kProduct), path + c.suffix);
      if (root == c.record_root) {
        EXPECT_EQ(record, std::string()) << name;
      } else {
        EXPECT_FALSE(KeyExists(root, common::DirectoriesKeyPath(kProduct))) << name;
      }
    }
  }
}

TEST_F(ScriptUtilitiesTest, CreateDirectoryThatCannotBeMadeIsStillRecorded) {
  const std::string file = dir_.WriteFile("occupied", "a file, not a folder");
  EXPECT_TRUE(HrOk(control_->CreateDirectory(Bstr(file + "\\sub").get(),
                                             DEPLOY_INSTALL_TYPE_ALL_USER,
                                             DEPLOY_UNINSTALL_TYPE_NORMAL)));
  EXPECT_FALSE(common::IsDirectory(file + "\\sub"));
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, common::DirectoriesKeyPath(kProduct), file + "\\sub"),
            std::string());
}

}  // namespace
}  // namespace wexlor
