// The product environment setup against the real registry and folders, the
// control's MakeSureEnvironmentIsSetup, and DeploymentSetupSA's thread.
#include "client-runtime/install/product_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-runtime/install/deployment_setup_sa.h"
#include "client-runtime/settings/add_remove_entry.h"
#include "common/install_records.h"
#include "common/registry_paths.h"
#include "framework/apartment.h"
#include "framework/bstr.h"
#include "framework/message_box.h"
#include "framework/message_wait.h"
#include "framework/module.h"
#include "framework/reg_key.h"
#include "testing/test_support.h"

namespace wexlor {
namespace {

using testing_support::FileExists;
using testing_support::KeyExists;

// Drives SetupProductEnvironment, MakeSureEnvironmentIsSetup and CDeploymentSetupSA and reads back
// what they left in the registry and in their out values. The fixture replaces message boxes and
// the folder choice with lambdas that log into boxes_ and prompts_, so a test steers a run through
// request_ and chosen_ and nothing waits for a user. Recorded values win over requested ones,
// which is why Clean has to run between two setups of one product. The DeploymentSetupSA tests do
// without the fixture: they enter an apartment and wait until the module's lock count is back to
// zero.
class ProductEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    product_ = "EnvironmentTest." + std::to_string(::GetCurrentProcessId());
    // Values left under the same process id by a run that broke off would win over request_.
    Clean();
    fw::SetMessageBoxHookForTesting([this](const std::string& text, const std::string& caption, UINT) {
      boxes_.push_back(caption + ": " + text);
      return IDOK;
    });
    // The title is logged before the answer is decided, so a cancelled choice counts as a prompt
    // too.
    SetFolderChoiceForTesting([this](const std::string& title, std::string* folder) {
      prompts_.push_back(title);
      if (chosen_.empty()) return false;
      *folder = chosen_;
      return true;
    });
    request_.product_key = product_;
    request_.package_base_url = "http://server/packages";
    request_.application_path = temp_.Join("apps\\Product");
    request_.user_dir = temp_.Join("users\\Org Data");
    request_.organization = "Org";
  }
  void TearDown() override {
    // Both hooks capture this fixture, so they are taken out before it is destroyed.
    SetFolderChoiceForTesting(nullptr);
    fw::SetMessageBoxHookForTesting(nullptr);
    Clean();
  }
  // Needs product_ to be set: with an empty name the first path would end at the root shared by
  // the legacy products. Both hives are cleared because install flags 2 put the records under
  // HKEY_LOCAL_MACHINE.
  void Clean() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      fw::RegKey::DeleteTree(root, std::string(common::kLegacyProductRoot) + "\\" + product_);
      fw::RegKey::DeleteTree(root, common::RecordRootPath(product_));
      RemoveAddRemoveEntry(root, product_);
    }
  }
  // The result of the read is ignored: "<missing>" stays when nothing is recorded, which keeps an
  // absent value apart from an empty one.
  std::string Value(HKEY root, const std::string& subkey, const char* name) const {
    std::string value = "<missing>";
    common::GetLegacyProductString(root, product_, subkey, name, &value);
    return value;
  }

  std::string product_;
  testing_support::TempDir temp_;
  ProductEnvironmentRequest request_;
  ProductEnvironment out_;
  std::vector<std::string> boxes_;
  std::vector<std::string> prompts_;
  // Empty means that the folder choice is cancelled.
  std::string chosen_;
};

TEST_F(ProductEnvironmentTest, RecordsEveryMissingValueAtTheProductsRoot) {
  for (const DWORD flags : {0ul, 2ul}) {
    SCOPED_TRACE(flags);
    // The second round would otherwise find the first round's CompanyName, which goes to the
    // user's hive under both flags.
    Clean();
    request_.install_flags = flags;
    const HKEY root = flags ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    ASSERT_TRUE(SetupProductEnvironment(request_, &out_));
    EXPECT_EQ(out_.home_dir, request_.application_path + "\\");
    EXPECT_EQ(Value(root, "", "HomeDir"), out_.home_dir);
    // InstallDir is the parent of the home: "...\apps\Product\" gives "...\apps\".
    EXPECT_EQ(Value(root, "", "InstallDir"), temp_.Join("apps\\"));
    EXPECT_EQ(Value(HKEY_CURRENT_USER, "", "CompanyName"), "Org");
    EXPECT_EQ(out_.user_dir, request_.user_dir + "\\");
    EXPECT_TRUE(FileExists(request_.user_dir));
    EXPECT_EQ(Value(root, "", "UserDir"), out_.user_dir);
    // The user folder is recorded twice, at the product's root and under the organization's
    // subkey.
    EXPECT_EQ(Value(root, "Org", "UserDir"), out_.user_dir);
    EXPECT_EQ(Value(root, "", "PackageURLBase"), "http://server/packages");
    EXPECT_TRUE(prompts_.empty());
  }
}

TEST_F(ProductEnvironmentTest, RecordedValuesWinAndARecordedHomeIsNotAskedFor) {
  ASSERT_EQ(common::SetLegacyProductString(HKEY_CURRENT_USER, product_, "", "HomeDir", "C:\\Recorded\\Home\\"), S_OK);
  ASSERT_EQ(common::SetLegacyProductString(HKEY_CURRENT_USER, product_, "", "PackageURLBase", "http://old"), S_OK);
  // With chosen_ empty a prompt would be cancelled and fail the setup, so success also shows that
  // the recorded home came first.
  request_.prompt_for_application_path = true;
  ASSERT_TRUE(SetupProductEnvironment(request_, &out_));
  EXPECT_TRUE(prompts_.empty());
  EXPECT_EQ(out_.home_dir, "C:\\Recorded\\Home\\");
  // The missing InstallDir is derived from the recorded home, not from the requested application
  // path.
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "", "InstallDir"), "C:\\Recorded\\");
  EXPECT_EQ(out_.package_base_url, "http://old");
}

TEST_F(ProductEnvironmentTest, TheChosenFolderBecomesTheHome) {
  request_.prompt_for_application_path = true;
  chosen_ = temp_.Join("chosen");
  ASSERT_TRUE(SetupProductEnvironment(request_, &out_));
  ASSERT_EQ(prompts_.size(), 1u);
  // The choice names a parent folder: a fixed subfolder is appended to it, and the requested
  // application path is not used.
  EXPECT_EQ(out_.home_dir, chosen_ + "\\Ferroview\\");
}

TEST_F(ProductEnvironmentTest, FailuresRecordNoHome) {
  const struct {
    const char* what;
    bool prompt;
    std::string application_path;
  } cases[] = {
      {"folder choice cancelled", true, "C:\\App"},
      // No folder at all would put the products into the drive's root.
      {"no application path", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cancelled case has a usable application path, which must not serve as a fallback for the
    // refused choice.
    request_.prompt_for_application_path = c.prompt;
    request_.application_path = c.application_path;
    EXPECT_FALSE(SetupProductEnvironment(request_, &out_));
    EXPECT_EQ(Value(HKEY_CURRENT_USER, "", "HomeDir"), "<missing>");
    EXPECT_EQ(Value(HKEY_CURRENT_USER, "", "InstallDir"), "<missing>");
  }
}

TEST_F(ProductEnvironmentTest, AUserFolderThatCannotBeMadeFailsWithAnErrorBox) {
  // A plain file in the place of the parent folder makes the creation fail whatever rights the
  // test runs with.
  const std::string file = temp_.WriteFile("plain", "a file, not a folder");
  request_.user_dir = file + "\\below";
  EXPECT_FALSE(SetupProductEnvironment(request_, &out_));
  ASSERT_EQ(boxes_.size(), 1u);
  // 7 is the length of "Error: ". The comparison stops after the folder's name and leaves the rest
  // of the text open.
  EXPECT_EQ(boxes_[0].substr(0, 7 + request_.user_dir.size()), "Error: " + request_.user_dir);
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "Org", "UserDir"), "<missing>");
}

TEST_F(ProductEnvironmentTest, TheControlsCheckSetsUpOnceAndRecordsTheProduct) {
  DeploymentSettings settings;
  settings.ProductKey = product_;
  settings.ProductName = "Environment Product";
  settings.InstallFlags = kPromptForApplicationPath;
  settings.ApplicationPath = request_.application_path;
  settings.UserDirectory = request_.user_dir;
  bool ready = false;
  // A cancelled choice leaves the control's folders as they were.
  EXPECT_FALSE(MakeSureEnvironmentIsSetup(&settings, &ready));
  // Staying false is what lets the next call try the setup again.
  EXPECT_FALSE(ready);
  EXPECT_EQ(settings.ApplicationPath, request_.application_path);

  chosen_ = temp_.Join("chosen");
  EXPECT_TRUE(MakeSureEnvironmentIsSetup(&settings, &ready));
  EXPECT_TRUE(ready);
  EXPECT_EQ(settings.ApplicationPath, chosen_ + "\\Ferroview\\");
  EXPECT_EQ(settings.UserDirectory, request_.user_dir + "\\");
  EXPECT_EQ(GetProductDisplayName(nullptr, product_), "Environment Product");
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, AddRemoveKeyPath(product_)));

  // Once ready, nothing runs again.
  Clean();
  // Clean has removed the records, so a repeated setup would show itself by a third prompt or by a
  // new Add/Remove key. The two prompts counted are the cancelled one and the answered one.
  EXPECT_TRUE(MakeSureEnvironmentIsSetup(&settings, &ready));
  EXPECT_EQ(prompts_.size(), 2u);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, AddRemoveKeyPath(product_)));
}

// Every thread of the module has ended when its lock count is back to zero.
bool ThreadsEnded(DWORD limit_ms) {
  // Messages are dispatched during the wait, so a thread that still has to call into this
  // apartment can finish instead of blocking.
  return fw::PumpMessagesUntil([] { return fw::Module::CanUnload(); }, limit_ms);
}

TEST(DeploymentSetupSATest, PerformSetupBeforeAControlDoesNothing) {
  const fw::ApartmentScope apartment;
  ASSERT_TRUE(apartment.initialized());
  {
    // Declared in an inner scope so that it is released before ThreadsEnded waits, while the
    // apartment outside is still initialized.
    fw::ComPtr<IDeploymentSetupSA> setup;
    ASSERT_TRUE(SUCCEEDED(CDeploymentSetupSA::Create(IID_IDeploymentSetupSA, setup.put_void())));
    EXPECT_EQ(setup->PerformSetup(), S_OK);
    EXPECT_EQ(setup->PerformSetup(), S_OK);
  }
  EXPECT_TRUE(ThreadsEnded(5000));
}

TEST(DeploymentSetupSATest, PerformSetupRunsTheControlsDownloadInItsApartment) {
  const fw::ApartmentScope apartment;
  ASSERT_TRUE(apartment.initialized());
  {
    fw::ComPtr<IDeploymentSetupSA> setup;
    ASSERT_TRUE(SUCCEEDED(CDeploymentSetupSA::Create(IID_IDeploymentSetupSA, setup.put_void())));
    fw::ComPtr<IDeploymentSetup> first, second;
    ASSERT_EQ(setup->get_DeploymentSetup(first.put()), S_OK);
    ASSERT_TRUE(first);
    ASSERT_EQ(setup->get_DeploymentSetup(second.put()), S_OK);
    // Repeated calls hand out one and the same control, so what a caller sets on it is what
    // PerformSetup works with.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(setup->PerformSetup(), S_OK);
  }
  EXPECT_TRUE(ThreadsEnded(10000));
}

}  // namespace
}  // namespace wexlor
