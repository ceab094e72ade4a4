// Deployment from assemblies signed by the native tarvik (the release that
// signed_release.sh publishes), with the key listed in HKLM of the test
// prefix: a signed release installs; every kind of bad assembly is refused
// with its status and text, and nothing is installed or replaced.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client-runtime/assembly/assembly_signature.h"
#include "client-runtime/commands/launch_control.h"
#include "client-runtime/install/tests/product_deployment_fixture.h"
#include "client-runtime/resources/resource_ids.h"
#include "framework/reg_key.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

using testing_support::FileExists;
using testing_support::HrOk;
using testing_support::ReadFileText;

const std::string kRelease = std::string(SIGNED_RELEASE_FOLDER) + "\\release\\";
const std::string kKeys = std::string(SIGNED_RELEASE_FOLDER) + "\\keys\\";

// A deployment key listed under `root` while the object lives; the key
// folder goes with the last value.
class ListedKey {
 public:
  // A fatal ASSERT cannot be used in a constructor, so a failed registry write is recorded here
  // and the test runs on, most likely to a later status mismatch.
  ListedKey(HKEY root, const std::string& name, const std::string& line) : root_(root), name_(name) {
    fw::RegKey key;
    EXPECT_TRUE(HrOk(key.Create(root_, kDeploymentKeysKey)));
    EXPECT_TRUE(HrOk(key.WriteString(name_, line)));
  }
  ~ListedKey() {
    {
      fw::RegKey key;
      if (FAILED(key.Open(root_, kDeploymentKeysKey, KEY_ALL_ACCESS))) return;
      key.DeleteValue(name_);
      // Index 0 is read after this object's own value is gone. A success means another value is
      // still listed, so the folder stays.
      std::string left;
      if (SUCCEEDED(key.EnumValue(0, &left))) return;
    }
    // The inner block ends the life of `key` first, so the folder is not deleted through a handle
    // this function still holds.
    fw::RegKey::DeleteKey(root_, kDeploymentKeysKey);
  }
  // A copy would delete the same value when it dies and unlist the key while the other object
  // still counts on it.
  ListedKey(const ListedKey&) = delete;
  ListedKey& operator=(const ListedKey&) = delete;

 private:
  HKEY root_;
  std::string name_;
};

// Gives each test the two packages on the server, the "release" key in HKLM and a clean product
// state. A test then picks what the server offers, calls GetAssembly to fetch and check the
// assembly, and calls Ensure to install from it. Refusals are read back through StatusCode and
// LastBox.
class SignedAssemblyTest : public ProductDeploymentTest {
 public:
  SignedAssemblyTest() : ProductDeploymentTest("SignedAssembly", "signed") {}

 protected:
  void SetUp() override {
    ProductDeploymentTest::SetUp();
    for (const char* package : {"signed_viewer.dpf", "signed_runtime.dpf"}) {
      Serve(package, ReadFileText(kRelease + package));
    }
    key_ = std::make_unique<ListedKey>(HKEY_LOCAL_MACHINE, "release", ReadFileText(kKeys + "release.pub"));
    StartOver();
  }
  void TearDown() override {
    // Without this reset the key would stay listed through the base TearDown, since members die
    // only with the fixture object. A test that has already released the key makes this a no-op.
    key_.reset();
    ProductDeploymentTest::TearDown();
  }

  // Nothing installed or kept here, a new control for the product.
  void StartOver() {
    // The old control goes before its files and the product's records do. What the server offers
    // is untouched, so a test serves its assembly separately.
    control_.reset();
    ForgetProduct();
    for (const std::string& file : {LocalAssembly(), SignaturePathOf(LocalAssembly()), app_dir_ + "\\viewer.txt",
                                    app_dir_ + "\\runtime.txt"}) {
      ::DeleteFileA(file.c_str());
    }
    NewControl();
  }
  // Serves `assembly` as the product's assembly with `signature`, or with
  // no signature when that is null.
  void ServeAssembly(const std::string& assembly, const std::string* signature) {
    Serve(prefix_ + "product.dga", assembly);
    const std::string signature_file = NginxFile(prefix_ + "product.dga.sig");
    // The null branch must remove a signature left by an earlier call. In the table test the first
    // case leaves the good v2 signature on the server, and the "no signature" case serves the
    // unchanged v2 assembly, which would then pass.
    if (signature) {
      Serve(prefix_ + "product.dga.sig", *signature);
    } else {
      ::DeleteFileA(signature_file.c_str());
    }
  }
  // Serves one of the published assemblies with its own signature.
  void ServePublished(const std::string& name) {
    const std::string signature = Released(name + ".dga.sig");
    ServeAssembly(Released(name + ".dga"), &signature);
  }
  static std::string Released(const std::string& name) { return ReadFileText(kRelease + name); }
  std::string LocalAssembly() const { return app_dir_ + "\\" + prefix_ + "product.dga"; }

  HRESULT GetAssembly() { return control_->GetAssembly(nullptr); }
  LONG StatusCode() const {
    LONG code = 0;
    object().get_StatusCode(&code);
    return code;
  }
  std::string LastBox() const {
    // An empty answer lets LastBox be streamed into an assertion message when no box was shown.
    if (boxes_.empty()) return "";
    const std::string& box = boxes_.back();
    // The cut is at the first ": ", so "Title: a: b" gives "a: b". The box text must contain that
    // separator.
    return box.substr(box.find(": ") + 2);
  }
  void ExpectNothingInstalled() const {
    EXPECT_FALSE(FileExists(app_dir_ + "\\viewer.txt"));
    EXPECT_FALSE(FileExists(app_dir_ + "\\runtime.txt"));
    EXPECT_EQ(InstalledVersion("Viewer"), "none");
    EXPECT_EQ(InstalledVersion("Runtime"), "none");
  }

  std::unique_ptr<ListedKey> key_;
};

TEST_F(SignedAssemblyTest, SignedReleaseInstallsAndItsSignatureIsKept) {
  ServePublished("v2");
  ASSERT_EQ(GetAssembly(), S_OK) << LastBox();
  EXPECT_EQ(ReadFileText(LocalAssembly()), Released("v2.dga"));
  EXPECT_EQ(ReadFileText(SignaturePathOf(LocalAssembly())), Released("v2.dga.sig"));
  EXPECT_EQ(Ensure("Viewer"), "0 true") << LastBox();
  EXPECT_EQ(ReadFileText(app_dir_ + "\\viewer.txt"), "Viewer 1");
  // Only Viewer was asked for, so Runtime on disk shows that Ensure followed the dependency.
  EXPECT_EQ(ReadFileText(app_dir_ + "\\runtime.txt"), "Runtime 1");
  EXPECT_EQ(InstalledVersion("Viewer"), "1.0");
  EXPECT_EQ(InstalledVersion("Runtime"), "1.0");
  // gtest evaluates the streamed part only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Each bad assembly: refused on a clean machine, where no local copy
// appears, and over a good copy, which stays as it was.
TEST_F(SignedAssemblyTest, BadAssembliesAreRefusedAndReplaceNothing) {
  std::string changed = Released("v2.dga");
  // "AssemblyVersion=" is 16 characters, so the offset lands on the 2 and makes it a 3. The
  // altered assembly claims a newer version, so a check for older versions would not be what
  // refuses it.
  changed[changed.find("AssemblyVersion=2") + 16] = '3';
  const std::string good_signature = Released("v2.dga.sig");
  // It names the listed key, so the refusal has to come from the signature's form and not from an
  // unknown key.
  const std::string malformed = "key=release\nsignature=not base64\n";
  const std::string other_signature = Released("other.dga.sig");
  // Here the key name is listed but the signature was made with a different key, hence a mismatch
  // and not "key not listed".
  const std::string imposter_signature = Released("imposter.dga.sig");
  const std::string name = prefix_ + "product.dga";
  const struct {
    const char* what;
    std::string assembly;
    // Points at the strings above, which outlive the table; null means no signature is served.
    const std::string* signature;
    LONG code;
    std::string text;
  } cases[] = {
      {"a changed byte", changed, &good_signature, IDS_ASSEMBLY_SIGNATURE_MISMATCH,
       fw::FormatResourceString(IDS_ASSEMBLY_SIGNATURE_MISMATCH, {name})},
      {"no signature", Released("v2.dga"), nullptr, IDS_ASSEMBLY_SIGNATURE_MISSING,
       fw::FormatResourceString(IDS_ASSEMBLY_SIGNATURE_MISSING, {name})},
      {"a malformed signature", Released("v2.dga"), &malformed, IDS_ASSEMBLY_SIGNATURE_MALFORMED,
       fw::FormatResourceString(IDS_ASSEMBLY_SIGNATURE_MALFORMED, {name})},
      {"another key's signature", Released("other.dga"), &other_signature, IDS_ASSEMBLY_KEY_NOT_LISTED,
       fw::FormatResourceString(IDS_ASSEMBLY_KEY_NOT_LISTED, {name, "other"})},
      {"a signature by another key of the listed name", Released("imposter.dga"), &imposter_signature,
       IDS_ASSEMBLY_SIGNATURE_MISMATCH, fw::FormatResourceString(IDS_ASSEMBLY_SIGNATURE_MISMATCH, {name})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartOver();
    ServeAssembly(c.assembly, c.signature);
    // S_FALSE is a success code, so SUCCEEDED would accept a refusal. The tests therefore compare
    // exact values.
    EXPECT_EQ(GetAssembly(), S_FALSE);
    EXPECT_EQ(StatusCode(), c.code);
    EXPECT_EQ(LastBox(), c.text);
    EXPECT_FALSE(FileExists(LocalAssembly()));
    EXPECT_FALSE(FileExists(SignaturePathOf(LocalAssembly())));
    ExpectNothingInstalled();

    // Second half of the case: v2 is fetched first, then the bad assembly is offered to the same
    // control.
    StartOver();
    ServePublished("v2");
    ASSERT_EQ(GetAssembly(), S_OK) << LastBox();
    ServeAssembly(c.assembly, c.signature);
    EXPECT_EQ(GetAssembly(), S_FALSE);
    EXPECT_EQ(StatusCode(), c.code);
    // Both files are compared, because a good assembly beside a replaced signature would no longer
    // match.
    EXPECT_EQ(ReadFileText(LocalAssembly()), Released("v2.dga"));
    EXPECT_EQ(ReadFileText(SignaturePathOf(LocalAssembly())), Released("v2.dga.sig"));
  }
}

TEST_F(SignedAssemblyTest, AnUnpinnedPackageIsRefusedBeforeAnyDownload) {
  ServePublished("unpinned");
  // The signature is good, so the fetch passes; the refusal comes only when Ensure looks at the
  // packages.
  ASSERT_EQ(GetAssembly(), S_OK) << LastBox();
  EXPECT_EQ(Ensure("Viewer"), "1 false");
  // Several refusals in these tests share this code, so the text is what tells them apart.
  EXPECT_EQ(StatusCode(), IDS_ASSEMBLY_OLDER);
  EXPECT_EQ(LastBox(), fw::FormatResourceString(IDS_ASSEMBLY_PACKAGE_UNPINNED, {prefix_ + "product.dga",
                                                                               "signed_runtime.dpf"}));
  ExpectNothingInstalled();
}

TEST_F(SignedAssemblyTest, AnOlderSignedAssemblyIsNotReplayed) {
  ServePublished("v2");
  ASSERT_EQ(GetAssembly(), S_OK) << LastBox();
  ServePublished("v1");
  EXPECT_EQ(GetAssembly(), S_FALSE);
  EXPECT_EQ(StatusCode(), IDS_ASSEMBLY_OLDER);
  // The offered version comes first, then the one held: 1.0 against 2.0.
  EXPECT_EQ(LastBox(), fw::FormatResourceString(IDS_ASSEMBLY_OLDER, {prefix_ + "product.dga", "1.0", "2.0"}));
  EXPECT_EQ(ReadFileText(LocalAssembly()), Released("v2.dga"));
  EXPECT_EQ(ReadFileText(SignaturePathOf(LocalAssembly())), Released("v2.dga.sig"));
  // The launcher's refresh is refused alike and starts on the copy it has.
  NewControl();
  // NewControl leaves the files in place, unlike StartOver, so the refusal here cannot rest on
  // what the earlier control remembered.
  EXPECT_EQ(CheckRuntimeVersion(control_.get(), false, false), RuntimeCheck::kNoAssembly);
  EXPECT_EQ(StatusCode(), IDS_ASSEMBLY_OLDER);
  EXPECT_EQ(ReadFileText(LocalAssembly()), Released("v2.dga"));
  // The same version again is no rollback.
  StartOver();
  ServePublished("v2");
  ASSERT_EQ(GetAssembly(), S_OK) << LastBox();
  // The second fetch meets a local 2.0 with an offered 2.0; equal versions pass.
  ASSERT_EQ(GetAssembly(), S_OK) << LastBox();
}

// A page that fetches the older signature as a file of its own, to lift
// the check of versions, and then the older assembly.
TEST_F(SignedAssemblyTest, ASignatureIsNeverFetchedAlone) {
  ServePublished("v2");
  ASSERT_EQ(GetAssembly(), S_OK) << LastBox();
  ServePublished("v1");
  EXPECT_EQ(Ensure(NginxUrl("/" + prefix_ + "product.dga.sig")), "1 false");
  EXPECT_EQ(StatusCode(), IDS_ASSEMBLY_OLDER);
  EXPECT_EQ(LastBox(), fw::FormatResourceString(IDS_SIGNATURE_ONLY_WITH_ASSEMBLY, {prefix_ + "product.dga.sig"}));
  // Had the v1 signature landed here, it would no longer match the v2 assembly beside it.
  EXPECT_EQ(ReadFileText(SignaturePathOf(LocalAssembly())), Released("v2.dga.sig"));
  NewControl();
  EXPECT_EQ(Ensure(NginxUrl("/" + prefix_ + "product.dga")), "1 false");
  EXPECT_EQ(StatusCode(), IDS_ASSEMBLY_OLDER);
  EXPECT_EQ(ReadFileText(LocalAssembly()), Released("v2.dga"));
}

TEST_F(SignedAssemblyTest, ALocalCopyChangedAfterItsCheckIsNotInstalledFrom) {
  ServePublished("v2");
  ASSERT_EQ(GetAssembly(), S_OK) << LastBox();
  std::string changed = Released("v2.dga");
  // Both strings are 19 characters, so the file keeps its length and only its content differs.
  changed.replace(changed.find("filename=viewer.txt"), 19, "filename=viewer.exe");
  // The profile call with all nulls that follows flushes Windows' cached copy of the file, so
  // later reads see this change.
  transfer_test::WriteBinary(LocalAssembly(), changed);
  ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, LocalAssembly().c_str());
  EXPECT_EQ(Ensure("Viewer"), "1 false");
  EXPECT_EQ(StatusCode(), IDS_ASSEMBLY_SIGNATURE_MISMATCH);
  ExpectNothingInstalled();
}

// Only the machine's list counts: a key the user lists is neither trusted
// nor turns the checks on.
TEST_F(SignedAssemblyTest, KeysListedForTheUserAreNeverRead) {
  {
    // The block drops this key before the second half. HKLM still lists "release" here, so checks
    // are on and "other" is unknown to them.
    const ListedKey user_key(HKEY_CURRENT_USER, "other", ReadFileText(kKeys + "other.pub"));
    ServePublished("other");
    EXPECT_EQ(GetAssembly(), S_FALSE);
    EXPECT_EQ(StatusCode(), IDS_ASSEMBLY_KEY_NOT_LISTED);
  }
  // Empties the machine's list, which leaves "release" listed for the user alone.
  key_.reset();
  const ListedKey user_key(HKEY_CURRENT_USER, "release", ReadFileText(kKeys + "release.pub"));
  StartOver();
  // If the user's key turned the checks on, this unsigned assembly would be refused for its
  // missing signature.
  ServeAssembly(Released("unpinned.dga"), nullptr);
  ASSERT_EQ(GetAssembly(), S_OK) << LastBox();
  // With no machine key, the package pin is not demanded either: the same assembly is refused at
  // this step in the unpinned test above.
  EXPECT_EQ(Ensure("Viewer"), "0 true") << LastBox();
  EXPECT_EQ(ReadFileText(app_dir_ + "\\runtime.txt"), "Runtime 1");
}

}  // namespace
}  // namespace wexlor
