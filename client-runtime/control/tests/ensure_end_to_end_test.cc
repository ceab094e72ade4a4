// The control making sure of a product against nginx with the real
// RemoteObject: the assembly, an object whose dependency comes first, the
// records, nothing fetched when all is current, and a saved session brought
// up to a newer assembly without a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-runtime/control/deployment_setup.h"
#include "client-runtime/control/ensure.h"
#include "client-runtime/install/remote_object.h"
#include "client-runtime/install/tests/product_deployment_fixture.h"
#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/assembly_location.h"
#include "client-runtime/settings/session_store.h"
#include "client-runtime/transfer/tests/transfer_fixture.h"
#include "common/install_records.h"
#include "common/registry_paths.h"
#include "framework/dialog.h"
#include "framework/reg_key.h"
#include "framework/strings.h"
#include "package-handler/format/tests/package_builder.h"

namespace wexlor {
namespace {

using testing_support::HrOk;
using testing_support::ReadFileText;

class EnsureEndToEndTest : public ProductDeploymentTest {
 public:
  EnsureEndToEndTest() : ProductDeploymentTest("EnsureEndToEnd", "ensure") {}

 protected:
  void SetUp() override {
    ProductDeploymentTest::SetUp();
    StartOver();
  }
  void TearDown() override {
    fw::SetDialogAnswerForTesting(nullptr);
    ProductDeploymentTest::TearDown();
  }

  // Version 1 published, nothing installed, a new control set up for it.
  void StartOver() {
    control_.reset();
    ForgetProduct();
    for (const char* file : {"viewer.txt", "runtime.txt"}) ::DeleteFileA((app_dir_ + "\\" + file).c_str());
    Publish("runtime", "Runtime", "runtime.txt", "runtime 1");
    Publish("viewer", "Viewer", "viewer.txt", "viewer 1");
    ServeAssembly("1.0", "1.0", "1.0");
    NewControl();
  }
  // Package `name` with one file for the application directory.
  void Publish(const std::string& name, const std::string& section, const std::string& file,
               const std::string& content, const std::string& version = "1.0") {
    package_format::SourceFile source;
    source.entry.Name = file;
    // A newer version carries newer files, which replace the older ones.
    source.entry.CreationTime = source.entry.LastWriteTime = source.entry.LastAccessTime =
        0x01D0000000000000ull + std::stoull(version) * 10000000ull;
    source.content = content;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(package_format::BuildPackage("[" + section + "]\r\ndestdir=$APPDIR$\r\nfilename=" +
                                               file + "\r\nComponentVersion=" + version + "\r\n",
                                           {source}, &bytes),
              package_format::PackageStatus::kOk);
    Serve(prefix_ + name + ".dpf", std::string(bytes.begin(), bytes.end()));
  }
  // The assembly of that version, with Viewer and Runtime in theirs.
  void ServeAssembly(const std::string& version, const std::string& viewer, const std::string& runtime) {
    Serve(prefix_ + "product.dga", "[Version]\r\nAssemblyVersion=" + version + "\r\n" +
                                       Section("Viewer", "viewer", "Runtime", viewer) +
                                       Section("Runtime", "runtime", "", runtime));
  }
  std::string Section(const std::string& name, const std::string& package,
                      const std::string& depends, const std::string& version) const {
    return "[" + name + "]\r\nPackage=" + prefix_ + package + "\r\nComponentVersion=" + version + "\r\n" +
           "destdir=$APPDIR$\r\nfilename=" + package + ".txt\r\n" + (depends.empty() ? "" : "DependsOn1=" + depends + "\r\n");
  }
  static bool ExistsLocally(IDeploymentSetup* control, const std::string& object) {
    VARIANT_BOOL exists = VARIANT_FALSE;
    return SUCCEEDED(control->DoesObjectExistLocally(fw::ToBstr(object).get(), nullptr, &exists)) &&
           exists == VARIANT_TRUE;
  }
};

TEST_F(EnsureEndToEndTest, ProductIsMadeSureOfAndThenLeftAlone) {
  ASSERT_EQ(control_->GetAssembly(nullptr), S_OK) << (boxes_.empty() ? "" : boxes_.front());
  const std::string local_assembly = app_dir_ + "\\" + prefix_ + "product.dga";
  EXPECT_NE(ReadFileText(local_assembly).find("AssemblyVersion=1.0"), std::string::npos);
  std::string recorded;
  EXPECT_EQ(common::GetLegacyProductString(HKEY_CURRENT_USER, product_, "", kAssemblyPathValue,
                                             &recorded), S_OK);
  EXPECT_EQ(recorded, local_assembly);

  EXPECT_EQ(Ensure("Viewer"), "0 true") << (boxes_.empty() ? "" : boxes_.front());
  EXPECT_EQ(ReadFileText(app_dir_ + "\\viewer.txt"), "viewer 1");
  EXPECT_EQ(ReadFileText(app_dir_ + "\\runtime.txt"), "runtime 1");
  EXPECT_EQ(InstalledVersion("Viewer"), "1.0");
  EXPECT_EQ(InstalledVersion("Runtime"), "1.0");
  EXPECT_TRUE(object().installation_finished());

  // With nothing left to fetch, all is current.
  Unpublish();
  EXPECT_EQ(control_->GetAssembly(fw::ToBstr("1.0").get()), S_OK);
  EXPECT_EQ(Ensure("Viewer"), "0 true");
  EXPECT_EQ(Ensure("Nothing"), "1 false");
  LONG code = 0;
  object().get_StatusCode(&code);
  EXPECT_EQ(code, IDS_OBJECT_NOT_IN_PACKAGE);
  EXPECT_EQ(boxes_.back(), "Ferroview: " + fw::FormatResourceString(IDS_OBJECT_NOT_IN_PACKAGE,
                                                                    {"Nothing"}));
}

// A session saved by a page is loaded without one, as the launcher does: its
// ensure list and then the recorded components come up to a newer assembly,
// each in RemoteObject's own download dialog. Every reader of the assembly
// path agrees with GetAssembly on the product's root.
TEST_F(EnsureEndToEndTest, SavedSessionComesUpToANewerAssemblyWithoutAPage) {
  // The assembly path is recorded at the product's root (all users: the
  // machine); the records of an installation that is not per user go to
  // the machine.
  const struct {
    DWORD flags;
    HKEY product_root;
    HKEY records_root;
  } cases[] = {{0, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}, {3, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    StartOver();
    ASSERT_TRUE(HrOk(control_->put_DeploymentSessionID(fw::ToBstr("S1").get())));
    ASSERT_TRUE(HrOk(control_->SaveDeploymentSettings()));
    {
      fw::RegKey session;
      ASSERT_TRUE(HrOk(session.Create(HKEY_CURRENT_USER, SessionKeyPath(product_, "S1"))));
      ASSERT_TRUE(HrOk(session.WriteDword("InstallFlags", c.flags)));
    }
    ASSERT_TRUE(HrOk(control_->LoadSettings(fw::ToBstr(product_).get(), fw::ToBstr("S1").get())));
    ASSERT_EQ(object().settings().InstallFlags, c.flags);
    ASSERT_EQ(control_->GetAssembly(nullptr), S_OK) << (boxes_.empty() ? "" : boxes_.front());
    std::string recorded;
    EXPECT_EQ(common::GetLegacyProductString(c.product_root, product_, "", kAssemblyPathValue, &recorded), S_OK);
    EXPECT_EQ(Ensure("Viewer"), "0 true") << (boxes_.empty() ? "" : boxes_.front());
    EXPECT_EQ(InstalledVersion("Viewer", c.records_root), "1.0");
    EXPECT_TRUE(ExistsLocally(control_.get(), "Viewer"));
    ASSERT_TRUE(HrOk(control_->SaveDeploymentSettings()));

    Publish("viewer", "Viewer", "viewer.txt", "viewer 2", "2.0");
    ServeAssembly("2.0", "2.0", "1.0");
    fw::ComPtr<IDeploymentSetup> launcher;
    ASSERT_TRUE(HrOk(CDeploymentSetup::Create(IID_IDeploymentSetup, launcher.put_void())));
    ASSERT_TRUE(HrOk(launcher->LoadSettings(fw::ToBstr(product_).get(), fw::ToBstr("S1").get())));
    ASSERT_EQ(launcher->GetAssembly(fw::ToBstr("2.0").get()), S_OK);
    EXPECT_FALSE(ExistsLocally(launcher.get(), "Viewer"));
    int dialogs = 0;
    fw::SetDialogAnswerForTesting([&dialogs](int id, HWND) {
      dialogs += id == IDD_DOWNLOAD_PROGRESS;
      return fw::kDialogRunsOn;
    });
    ASSERT_TRUE(HrOk(launcher->RunDoesObjectExistList()));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(ReadFileText(app_dir_ + "\\viewer.txt"), "viewer 2");
    EXPECT_EQ(InstalledVersion("Viewer", c.records_root), "2.0");
    EXPECT_TRUE(ExistsLocally(launcher.get(), "Viewer"));
    // The control was no sink: the dialog waited.
    CDeploymentSetup& loaded = *static_cast<CDeploymentSetup*>(launcher.get());
    EXPECT_FALSE(loaded.installation_finished());
    EXPECT_EQ(loaded.settings().EnsureList, std::vector<std::string>{"Viewer*"});

    // Every recorded component, also one that no ensure entry names.
    Publish("runtime", "Runtime", "runtime.txt", "runtime 2", "2.0");
    ServeAssembly("3.0", "2.0", "2.0");
    ASSERT_EQ(launcher->GetAssembly(fw::ToBstr("3.0").get()), S_OK);
    dialogs = 0;
    ASSERT_TRUE(HrOk(launcher->ReGetInstalledComponents()));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(ReadFileText(app_dir_ + "\\runtime.txt"), "runtime 2");
    EXPECT_EQ(InstalledVersion("Runtime", c.records_root), "2.0");
    EXPECT_EQ(InstalledVersion("Viewer", c.records_root), "2.0");
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    LONG code = -1;
    loaded.get_StatusCode(&code);
    EXPECT_EQ(code, 0);
  }
}

// An error, then a good install in the same page: the second is judged on
// its own.
TEST_F(EnsureEndToEndTest, AnErrorThenAGoodInstallInTheSamePage) {
  ASSERT_EQ(control_->GetAssembly(nullptr), S_OK);
  EXPECT_EQ(Ensure("Nothing"), "1 false");
  EXPECT_EQ(Ensure("Viewer"), "0 true") << boxes_.back();
  EXPECT_EQ(ReadFileText(app_dir_ + "\\viewer.txt"), "viewer 1");
  LONG code = -1;
  object().get_StatusCode(&code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(boxes_.size(), 1u);
}

// The assembly's section replaces the package's: one without files installs
// nothing, and the page is told so.
TEST_F(EnsureEndToEndTest, AHollowObjectSectionAnswersFalseWithItsText) {
  Publish("app", "App", "app.txt", "app 1");
  Serve(prefix_ + "product.dga",
        "[Version]\r\nAssemblyVersion=1.0\r\n[App]\r\nPackage=" + prefix_ +
            "app\r\nComponentVersion=1.0\r\nDependsOn1=Runtime\r\n" +
            Section("Runtime", "runtime", "", "1.0"));
  ASSERT_EQ(control_->GetAssembly(nullptr), S_OK);
  EXPECT_EQ(Ensure("App"), "1 false");
  LONG code = 0;
  object().get_StatusCode(&code);
  EXPECT_EQ(code, IDS_OBJECT_NOT_RECORDED);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), "Ferroview: " + fw::FormatResourceString(IDS_OBJECT_NOT_RECORDED, {"App", prefix_ + "app"}));
  EXPECT_EQ(InstalledVersion("Runtime"), "1.0");
  EXPECT_EQ(InstalledVersion("App"), "none");
}

// Two objects a level, each needing both of the next level: every package
// is fetched once, as nginx saw it, in seconds.
TEST_F(EnsureEndToEndTest, ALatticeOfSharedDependenciesFetchesEachPackageOnce) {
  constexpr int kLevels = 12;
  std::string assembly = "[Version]\r\nAssemblyVersion=1.0\r\n";
  for (int level = 0; level < kLevels; ++level) {
    const std::string next = std::to_string(level + 1);
    for (const char* side : {"l", "r"}) {
      const std::string name = side + std::to_string(level);
      Publish(name, name, name + ".txt", name);
      std::string section = Section(name, name, level + 1 < kLevels ? "l" + next : "", "1.0");
      if (level + 1 < kLevels) section += "DependsOn2=r" + next + "\r\n";
      assembly += section;
    }
  }
  Serve(prefix_ + "product.dga", assembly);
  ASSERT_EQ(control_->GetAssembly(nullptr), S_OK);
  const DWORD start = ::GetTickCount();
  EXPECT_EQ(Ensure("l0"), "0 true") << (boxes_.empty() ? "" : boxes_.back());
  EXPECT_EQ(Ensure("r0"), "0 true") << (boxes_.empty() ? "" : boxes_.back());
  EXPECT_LT(::GetTickCount() - start, 60000u);
  const std::string log = ReadFileText(std::string(NGINX_FOLDER) + "\\access.log");
  for (int level = 0; level < kLevels; ++level) {
    for (const char* side : {"l", "r"}) {
      const std::string name = side + std::to_string(level);
      const std::string request = "GET /" + prefix_ + name + ".dpf ";
      size_t fetched = 0;
      for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1)) ++fetched;
      EXPECT_EQ(fetched, 1u) << name;
      EXPECT_EQ(ReadFileText(app_dir_ + "\\" + name + ".txt"), name);
      EXPECT_EQ(InstalledVersion(name), "1.0") << name;
    }
  }
}

}  // namespace
}  // namespace wexlor
