// The control's script utilities through its interface, against Wine's real
// registry, file system, shell links and process start.
#include "client-runtime/control/deployment_setup.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

#include "common/file_paths.h"
#include "common/install_records.h"
#include "common/path_variables.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/reg_key.h"
#include "framework/unique_resource.h"
#include "testing/page-host/page_windows.h"
#include "testing/test_support.h"

namespace wexlor {
namespace {

using testing_support::HrOk;
using testing_support::KeyExists;

// SetUp passes this name to the control and the tests build their record key paths from it, so
// lookups and cleanup reach the keys the control writes only while both use this one string.
constexpr char kProduct[] = "Script Utilities Test";

fw::UniqueBstr Bstr(const std::string& text) { return fw::ToBstr(text); }

// The value `name` of `root`\`path` as text; nullopt when it cannot be read.
std::optional<std::string> ReadValue(HKEY root, const std::string& path, const std::string& name) {
  fw::RegKey key;
  std::string text;
  // A missing key and a missing value both give nullopt, while a value with no text gives an empty
  // string. The record tests rely on that difference, because a record is a value whose name is
  // the path and whose data is empty.
  if (FAILED(key.Open(root, path)) || FAILED(key.ReadString(name, &text))) return std::nullopt;
  return text;
}

// Clears both roots because the installation type decides which one receives a record. The result
// is ignored, since a root without records is the usual case.
void DeleteProductRecords() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    fw::RegKey::DeleteTree(root, common::RecordRootPath(kProduct));
  }
}

// Gives each test a fresh control and wipes the product's records before and after it, so that
// records left by an interrupted run cannot satisfy a later expectation.
class ScriptUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteProductRecords();
    ASSERT_TRUE(HrOk(CDeploymentSetup::Create(IID_IDeploymentSetup, control_.put_void())));
    // The installation type is left as created. Tests that don't call SetPerUser expect their
    // records under HKEY_LOCAL_MACHINE.
    ASSERT_TRUE(HrOk(control_->put_ProductKey(Bstr(kProduct).get())));
  }
  void TearDown() override {
    // The control is released first, so that no live control is left when its records are deleted.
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
    // An empty name means the key's default value, which the tests read through a path that ends
    // in a backslash.
    ASSERT_TRUE(HrOk(key.WriteString("", "the default")));
    ASSERT_TRUE(HrOk(key.WriteString("text", "hello")));
    // Stored without a terminating zero: the reader must take the end of the text from the size of
    // the data.
    ASSERT_TRUE(HrOk(key.WriteString("bare", "no terminator", false)));
    // Leading space and trailing letters show how far the number reader goes: it yields -42 and
    // drops "abc".
    ASSERT_TRUE(HrOk(key.WriteString("number", " -42abc")));
    ASSERT_TRUE(HrOk(key.WriteString("letters", "abc")));
    // Beyond LONG_MAX (2147483647), so the number reader has to clamp it.
    ASSERT_TRUE(HrOk(key.WriteString("huge", "99999999999")));
    // Stored little-endian as the bytes 2A 00 00 00. Read as text that is "*", ended by the first
    // zero byte, and as a number it is 0 because "*" is no digit.
    ASSERT_TRUE(HrOk(key.WriteDword("dword", 0x2A)));
    ASSERT_TRUE(HrOk(key.Create(HKEY_CURRENT_USER, scratch_.path() + "\\Sub")));
  }
  // `rest` is empty or starts with a backslash. For the value readers its last part is a value
  // name, so Path("\\text") means the value "text" of the scratch key; for DoesRegistryKeyExist
  // the whole path is a key.
  std::string Path(const std::string& rest) const { return "HKCU\\" + scratch_.path() + rest; }

  testing_support::ScratchKey scratch_;
};

// A path without any backslash is an invalid argument, whereas an unknown root before a backslash
// is a successful call that answers "does not exist".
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
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the check below proves that the
    // control sets the output even when it returns E_INVALIDARG.
    VARIANT_BOOL exists = 7;
    EXPECT_EQ(control_->DoesRegistryKeyExist(Bstr(c.key).get(), &exists), c.hr) << c.key;
    EXPECT_EQ(exists, c.exists) << c.key;
  }
  // A null output is E_POINTER here, but E_INVALIDARG in the two value readers.
  EXPECT_EQ(control_->DoesRegistryKeyExist(Bstr(Path("")).get(), nullptr), E_POINTER);
}

// The path needs a root, a key and a value name. "HKCU\\Software" has only two parts and is
// refused, while an unknown root such as "hkcu" counts as a value not found (S_FALSE).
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
    // `before` keeps ownership of this string, so the control must neither free nor replace it
    // when it finds nothing. Comparing pointers, not text, shows that the output was left alone.
    // On success the output is a new string that the test frees.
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

// Text that is no number succeeds with 0, so a caller can tell it from a missing value only by the
// result code: S_OK against S_FALSE.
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
    // 1234 appears in no stored value, so finding it afterwards means the output was not written.
    LONG value = 1234;
    EXPECT_EQ(control_->GetRegistryValueAsLong(Bstr(c.path).get(), &value), c.hr) << c.path;
    EXPECT_EQ(value, c.value) << c.path;
  }
  EXPECT_EQ(control_->GetRegistryValueAsLong(Bstr(Path("\\number")).get(), nullptr), E_INVALIDARG);
}

// == CreateDirectory ==

TEST_F(ScriptUtilitiesTest, CreateDirectoryRecordsByUninstallType) {
  // $USERDIR$ now expands to the temporary folder, which keeps the directories made below inside
  // it.
  ASSERT_TRUE(HrOk(control_->put_UserDirectory(Bstr(dir_.path()).get())));
  const struct {
    bool per_user_product;
    long for_who;
    // Held as a plain long so that the table can also pass a bare 5, which is expected to be
    // recorded just as the normal type is.
    long uninstall;
    HKEY record_root;  // null: no record
    // Added to the path to form the record's value name. A recursive uninstall of
    // "...\\case0\\nested\\deep" is recorded as "...\\case0\\nested\\deep\\*", a normal one as the
    // bare path.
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
    // The records of the case before must go, or the check that the other root has no key would
    // see them.
    DeleteProductRecords();
    SetPerUser(c.per_user_product);
    // A new folder name for each case, so that a directory made by an earlier one cannot pass for
    // this one's.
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
      // With a null record_root neither root matches, so both must lack the key, although the
      // directory itself is still made.
      if (root == c.record_root) {
        // A missing record reads as nullopt, which does not equal the empty string, so this fails
        // unless the value exists.
        EXPECT_EQ(record, std::string()) << name;
      } else {
        EXPECT_FALSE(KeyExists(root, common::DirectoriesKeyPath(kProduct))) << name;
      }
    }
  }
}

TEST_F(ScriptUtilitiesTest, CreateDirectoryThatCannotBeMadeIsStillRecorded) {
  // A file standing where the parent folder should be makes the creation fail whatever rights the
  // test has.
  const std::string file = dir_.WriteFile("occupied", "a file, not a folder");
  EXPECT_TRUE(HrOk(control_->CreateDirectory(Bstr(file + "\\sub").get(),
                                             DEPLOY_INSTALL_TYPE_ALL_USER,
                                             DEPLOY_UNINSTALL_TYPE_NORMAL)));
  EXPECT_FALSE(common::IsDirectory(file + "\\sub"));
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, common::DirectoriesKeyPath(kProduct), file + "\\sub"),
            std::string());
}


// == RegisterDeploymentFileType ==

class FileTypeTest : public ScriptUtilitiesTest {
 protected:
  static constexpr char kClasses[] = "Software\\Classes\\";
  void SetUp() override {
    DeleteTypes();
    ScriptUtilitiesTest::SetUp();
    // Per-user registration goes to Software\\Classes under HKEY_CURRENT_USER, the place that
    // DeleteTypes cleans and Default reads.
    SetPerUser(true);
  }
  void TearDown() override {
    ScriptUtilitiesTest::TearDown();
    DeleteTypes();
  }
  // These keys lie outside the product's records, so DeleteProductRecords does not reach them. A
  // test that registers another extension or type must add its keys here.
  static void DeleteTypes() {
    for (const char* key : {".utltst", "VOXL.utltst", "Custom.Type", ".other"}) {
      fw::RegKey::DeleteTree(HKEY_CURRENT_USER, std::string(kClasses) + key);
    }
  }
  static std::optional<std::string> Default(const std::string& key) {
    return ReadValue(HKEY_CURRENT_USER, kClasses + key, "");
  }
  // A null `type` reaches the control as a null string, not an empty one, and the control then
  // forms the type name itself: "VOXL.utltst" for the extension "utltst".
  HRESULT Register(const char* extension, const char* type, const char* target) {
    const fw::UniqueBstr type_text = Bstr(type ? type : "");
    return control_->RegisterDeploymentFileType(
        Bstr(extension).get(), Bstr("Utility document").get(), Bstr("$APPDIR$\\doc.ico").get(),
        3, Bstr(target).get(), type ? type_text.get() : nullptr);
  }
  // The open command names the runtime DLL by its short path, so the expected text is made with
  // the same system call. If that call fails, the expectation here reports it and the path stays
  // empty.
  static std::string RuntimeShortPath() {
    char path[MAX_PATH] = {};
    EXPECT_NE(::GetShortPathNameA((testing_support::ExecutableDir() + "\\wexlor.dll").c_str(),
                                  path, MAX_PATH),
              0u);
    return path;
  }
};

TEST_F(FileTypeTest, WritesTheTypeItsOpenCommandAndTheRecord) {
  // The trailing backslash is deliberate input: "$APPDIR$\\doc.ico" must still become "C:\\Utility
  // App\\doc.ico" with a single separator.
  ASSERT_TRUE(HrOk(control_->put_ApplicationPath(Bstr("C:\\Utility App\\").get())));
  EXPECT_TRUE(HrOk(Register("utltst", nullptr, "$APPDIR$\\viewer.exe")));
  EXPECT_EQ(Default(".utltst"), "VOXL.utltst");
  EXPECT_EQ(Default("VOXL.utltst"), "Utility document");
  EXPECT_EQ(Default("VOXL.utltst\\shell"), "open");
  // The command starts the runtime and not the viewer. The viewer's path is kept only in the
  // product's record, which is why a second registration with another target leaves the command's
  // text the same.
  EXPECT_EQ(Default("VOXL.utltst\\shell\\open\\command"),
            "rundll32.exe  " + RuntimeShortPath() + ",LaunchDeploymentFileType %1");
  EXPECT_EQ(Default("VOXL.utltst\\DefaultIcon"), "C:\\Utility App\\doc.ico,3");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, common::FileTypesKeyPath(kProduct), ".utltst"),
            "C:\\Utility App\\viewer.exe");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, common::FileTypesKeyPath(kProduct)));

  // Again, with a type of its own and another target: everything overwritten.
  EXPECT_TRUE(HrOk(Register(".utltst", "Custom.Type", "C:\\other.exe")));
  // The extension was given with its dot this time and must lead to the same key, not to one with
  // two dots.
  EXPECT_EQ(Default(".utltst"), "Custom.Type");
  EXPECT_EQ(Default("Custom.Type\\shell\\open\\command"),
            "rundll32.exe  " + RuntimeShortPath() + ",LaunchDeploymentFileType %1");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, common::FileTypesKeyPath(kProduct), ".utltst"),
            "C:\\other.exe");
}

// Refused are an empty extension, a backslash in either name, types that are existing class keys
// (CLSID, *, exefile) and the extension "exe". Each call still returns success, so only the
// registry shows the refusal.
TEST_F(FileTypeTest, RefusesEmptyExtensionsAndNamesOfOtherKeys) {
  const struct {
    const char* extension;
    const char* type;
  } cases[] = {{"", nullptr}, {"other\\shell", nullptr}, {".other", "Custom.Type\\shell"},
               {".other", "..\\.other"}, {".other", "CLSID"}, {".other", "*"},
               {".other", "exefile"}, {"exe", nullptr}};
  for (const auto& c : cases) {
    EXPECT_TRUE(HrOk(Register(c.extension, c.type, "C:\\viewer.exe"))) << c.extension;
  }
  for (const char* key : {".other", "Custom.Type", "VOXL"}) {
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(kClasses) + key)) << key;
  }
  // Checked once after all eight calls: the key's absence means that none of them left a record.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, common::FileTypesKeyPath(kProduct)));
}

// == CreateShortcut, CreateShortcutEx ==

struct LinkFields {
  std::string target, arguments, description, icon, working_dir;
  // -1 marks an index that was not read, as 0 is a valid one.
  int icon_index = -1;
};

LinkFields ReadLink(const std::string& path) {
  LinkFields fields;
  fw::ComPtr<IShellLinkA> link;
  fw::ComPtr<IPersistFile> file;
  EXPECT_TRUE(HrOk(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkA, link.put_void())));
  EXPECT_TRUE(HrOk(link.Query(&file)));
  // An unreadable link gives empty fields, so the caller's comparisons fail instead of working on
  // a link that was never loaded.
  if (!file || !HrOk(file->Load(fw::Widen(path).c_str(), STGM_READ))) return fields;
  char text[1024] = {};
  // SLGP_RAWPATH asks for the path as stored. The buffer is shared by the calls below, so each
  // text is copied into its field before the next call overwrites it.
  link->GetPath(text, sizeof(text), nullptr, SLGP_RAWPATH);
  fields.target = text;
  link->GetArguments(text, sizeof(text));
  fields.arguments = text;
  link->GetDescription(text, sizeof(text));
  fields.description = text;
  link->GetWorkingDirectory(text, sizeof(text));
  fields.working_dir = text;
  link->GetIconLocation(text, sizeof(text), &fields.icon_index);
  fields.icon = text;
  return fields;
}

TEST_F(ScriptUtilitiesTest, CreateShortcutRunsTheTargetThroughTheLauncher) {
  const std::string app_dir = dir_.path();
  dir_.WriteFile("app.exe", "");
  ASSERT_TRUE(HrOk(control_->put_ApplicationPath(Bstr(app_dir + "\\").get())));
  ASSERT_TRUE(HrOk(control_->put_Organization(Bstr("Example Org").get())));
  ASSERT_TRUE(HrOk(control_->put_DeploymentSessionID(Bstr("7").get())));
  EXPECT_TRUE(HrOk(control_->CreateShortcut(
      Bstr("$APPDIR$\\Viewer.lnk").get(), Bstr("$APPDIR$\\app.exe").get(),
      Bstr("/q \"$ORGANIZATION$\"").get(), Bstr("$ORGANIZATION$ viewer").get(),
      Bstr("$APPDIR$\\app.ico").get(), 2)));

  const std::string link_path = app_dir + "\\Viewer.lnk";
  const LinkFields link = ReadLink(link_path);
  char system[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryA(system, MAX_PATH), 0u);
  // The link points at rundll32.exe; the application appears only in the arguments, after -TARGET.
  EXPECT_EQ(link.target, std::string(system) + "\\rundll32.exe");
  std::string runtime = "$WEXLORPATH$";
  // No variables are passed in, so $WEXLORPATH$ must be one that the expansion knows by itself.
  common::ExpandPathVariables({}, &runtime);
  // The values go in without added quotes, so the product name shows its spaces as they are. The
  // quotes around Example Org come from the caller's own "/q \"$ORGANIZATION$\"". -PARAM stands
  // last and is followed by the caller's whole argument text.
  EXPECT_EQ(link.arguments, runtime + ",LaunchShortcut -DSID 7 -PK " + kProduct + " -TARGET " +
                                app_dir + "\\app.exe -PARAM /q \"Example Org\"");
  EXPECT_EQ(link.description, "Example Org viewer");
  EXPECT_EQ(link.icon, app_dir + "\\app.ico");
  EXPECT_EQ(link.icon_index, 2);
  // An all-users product records the link under HKEY_LOCAL_MACHINE.
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, common::FilesKeyPath(kProduct), link_path),
            std::string());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, common::FilesKeyPath(kProduct)));
}

TEST_F(ScriptUtilitiesTest, CreateShortcutExOfWindowsTypeKeepsAnExistingWorkingDirectory) {
  const std::string target = dir_.WriteFile("tool.exe", "");
  const std::string link_path = dir_.Join("Tool.lnk");
  {
    // An existing link with another target and a working directory. The inner scope releases both
    // interfaces before the control opens the same file.
    fw::ComPtr<IShellLinkA> link;
    fw::ComPtr<IPersistFile> file;
    ASSERT_TRUE(HrOk(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IShellLinkA, link.put_void())));
    ASSERT_TRUE(HrOk(link.Query(&file)));
    ASSERT_TRUE(HrOk(link->SetPath("C:\\windows\\notepad.exe")));
    ASSERT_TRUE(HrOk(link->SetWorkingDirectory(dir_.path().c_str())));
    ASSERT_TRUE(HrOk(file->Save(fw::Widen(link_path).c_str(), TRUE)));
  }
  SetPerUser(true);
  ASSERT_TRUE(HrOk(control_->put_UserDirectory(Bstr(dir_.path()).get())));
  EXPECT_TRUE(HrOk(control_->CreateShortcutEx(
      VOXL_SHORTCUT_TYPE_WINDOWS, Bstr("$USERDIR$\\Tool.lnk").get(),
      Bstr("$USERDIR$\\tool.exe").get(), Bstr("-x").get(), Bstr("Tool").get(),
      Bstr("").get(), 0)));
  const LinkFields link = ReadLink(link_path);
  // The windows type links straight to the target, without the launcher. Target, arguments and
  // description are replaced, while the working directory, for which CreateShortcutEx has no
  // parameter, survives from the old link.
  EXPECT_EQ(link.target, target);
  EXPECT_EQ(link.arguments, "-x");
  EXPECT_EQ(link.description, "Tool");
  EXPECT_EQ(link.working_dir, dir_.path());
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, common::FilesKeyPath(kProduct), link_path),
            std::string());
}

TEST_F(ScriptUtilitiesTest, ShortcutThatCannotBeSavedIsStillRecorded) {
  // The parent folder does not exist, so saving fails. The call also passes null for arguments,
  // description and icon, and must still succeed and write its record.
  const std::string link_path = dir_.Join("missing folder\\App.lnk");
  EXPECT_TRUE(HrOk(control_->CreateShortcutEx(VOXL_SHORTCUT_TYPE_WINDOWS,
                                              Bstr(link_path).get(), Bstr("C:\\a.exe").get(),
                                              nullptr, nullptr, nullptr, 0)));
  EXPECT_FALSE(testing_support::FileExists(link_path));
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, common::FilesKeyPath(kProduct), link_path),
            std::string());
}

TEST_F(ScriptUtilitiesTest, PathsTheUninstallerWouldRefuseAreNotWritten) {
  char windows[MAX_PATH] = {};
  ASSERT_TRUE(::GetWindowsDirectoryA(windows, MAX_PATH));
  const std::string in_windows = std::string(windows) + "\\script-utilities-test";
  // Relative paths would land in the scratch folder, were they taken.
  char old_cwd[MAX_PATH] = {};
  ::GetCurrentDirectoryA(MAX_PATH, old_cwd);
  ASSERT_TRUE(::SetCurrentDirectoryA(dir_.path().c_str()));
  // The four directories are one inside the Windows folder, the same one reached by climbing with
  // "..", the root of the drive, and a relative path. For "C:\\windows", substr(2) gives
  // "\\windows" and substr(0, 3) gives "C:\\". The six ".." steps must be enough to climb from the
  // temporary folder to the root.
  const struct {
    std::string directory;
    DEPLOY_UNINSTALL_TYPE uninstall;
  } directories[] = {
      {in_windows, DEPLOY_UNINSTALL_TYPE_RECURSIVE},
      {dir_.Join("..\\..\\..\\..\\..\\..") + std::string(windows).substr(2) +
           "\\script-utilities-test", DEPLOY_UNINSTALL_TYPE_RECURSIVE},
      {std::string(windows).substr(0, 3), DEPLOY_UNINSTALL_TYPE_RECURSIVE},
      {"relative\\folder", DEPLOY_UNINSTALL_TYPE_NORMAL},
  };
  for (const auto& c : directories) {
    EXPECT_TRUE(HrOk(control_->CreateDirectory(Bstr(c.directory).get(),
                                               DEPLOY_INSTALL_TYPE_ALL_USER, c.uninstall)));
    // The call reports success either way, so the missing key is what shows that the path was
    // refused.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, common::DirectoriesKeyPath(kProduct)))
        << c.directory;
  }
  // Checked before the removal that follows, which is there only to leave no folder behind if this
  // fails.
  EXPECT_FALSE(common::IsDirectory(in_windows));
  ::RemoveDirectoryA(in_windows.c_str());
  for (const std::string& link : {in_windows + ".lnk", std::string("relative.lnk")}) {
    EXPECT_TRUE(HrOk(control_->CreateShortcutEx(VOXL_SHORTCUT_TYPE_WINDOWS, Bstr(link).get(),
                                                Bstr("C:\\a.exe").get(), nullptr, nullptr,
                                                nullptr, 0)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, common::FilesKeyPath(kProduct))) << link;
  }
  ::SetCurrentDirectoryA(old_cwd);
  EXPECT_FALSE(testing_support::FileExists(in_windows + ".lnk"));
  ::DeleteFileA((in_windows + ".lnk").c_str());
}

// == GetBrowserProperty ==

TEST_F(ScriptUtilitiesTest, GetBrowserPropertyReadsStringsOfTheHostingBrowser) {
  // Expects success on each call, so a property that is missing or not a string shows up as empty
  // text, not as an error.
  auto read = [&](const char* name) {
    fw::UniqueBstr text;
    EXPECT_TRUE(HrOk(control_->GetBrowserProperty(Bstr(name).get(), text.put())));
    return fw::FromBstr(text.get());
  };
  // Without a site there is no browser.
  EXPECT_EQ(read("handoff"), "");

  page_host::PageWindows windows;
  page_host::EmbeddedControl embedded;
  ASSERT_TRUE(windows.Create(true));
  // Embedding the control gives it the browser whose properties it reads from here on.
  ASSERT_TRUE(HrOk(embedded.Embed(control_.get(), windows, "https://deploy.example.com/")));
  VARIANT text;
  text.vt = VT_BSTR;
  const fw::UniqueBstr stored = Bstr("from the first page");
  // The VARIANT only borrows the string. `stored` frees it, so `text` must not be cleared as well.
  text.bstrVal = stored.get();
  ASSERT_TRUE(HrOk(embedded.browser()->PutProperty(Bstr("handoff").get(), text)));
  VARIANT number;
  number.vt = VT_I4;
  number.lVal = 42;
  ASSERT_TRUE(HrOk(embedded.browser()->PutProperty(Bstr("count").get(), number)));

  EXPECT_EQ(read("handoff"), "from the first page");
  // A number is not converted: the stored 42 reads as empty text, not as "42".
  EXPECT_EQ(read("count"), "");
  EXPECT_EQ(read("missing"), "");
  EXPECT_EQ(control_->GetBrowserProperty(Bstr("handoff").get(), nullptr), E_POINTER);
  embedded.Leave();
}

// == Run ==

class RunTest : public ScriptUtilitiesTest {
 protected:
  void SetUp() override {
    ScriptUtilitiesTest::SetUp();
    marker_ = dir_.Join("marker.txt");
    // Set in this process's own environment, which the started programs inherit; run_marker reads
    // it to find the file to append to.
    ASSERT_TRUE(::SetEnvironmentVariableA("RUN_MARKER_FILE", marker_.c_str()));
    ASSERT_TRUE(::SetEnvironmentVariableA("RUN_TEST_WORD", "expanded"));
    // run_marker.exe is expected beside the test program, so $APPDIR$ must expand to that folder.
    ASSERT_TRUE(HrOk(control_->put_ApplicationPath(
        Bstr(testing_support::ExecutableDir()).get())));
    ASSERT_TRUE(HrOk(control_->put_Organization(Bstr("Example Org").get())));
  }
  void TearDown() override {
    ::SetEnvironmentVariableA("RUN_MARKER_FILE", nullptr);
    ::SetEnvironmentVariableA("RUN_TEST_WORD", nullptr);
    ScriptUtilitiesTest::TearDown();
  }
  // The marker's lines once it holds `lines` of them, waiting at most 20 s.
  std::string WaitForMarker(size_t lines) const {
    std::string text;
    for (int i = 0; i < 200; ++i) {
      if (testing_support::FileExists(marker_)) text = testing_support::ReadFileText(marker_);
      // run_marker writes its text and the newline in one call, so counting newlines counts
      // finished lines. After a time-out the text read so far is returned, and the caller's
      // comparison shows it.
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      ::Sleep(100);
    }
    return text;
  }
  // Waits, at most 20 s, until no program that this process started runs.
  static bool StartedProgramsEnded() {
    // The snapshot is taken once and does not show programs started later, so call this after the
    // last Run has returned.
    const fw::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry)) {
      if (entry.th32ParentProcessID != ::GetCurrentProcessId()) continue;
      const fw::UniqueHandle child(::OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID));
      // A child that can no longer be opened is passed over as ended; one still running after the
      // wait makes the result false.
      if (child && ::WaitForSingleObject(child.get(), 20000) != WAIT_OBJECT_0) return false;
    }
    return true;
  }

  std::string marker_;
};

TEST_F(RunTest, StartsTheProgramWithItsCommandLineAsParametersOnly) {
  // Shell operators in the command line are the program's arguments, nothing else.
  EXPECT_TRUE(HrOk(control_->Run(Bstr("$APPDIR$\\run_marker.exe").get(),
                                 Bstr("%RUN_TEST_WORD% \"$ORGANIZATION$\" & del x | y > z").get())));
  // Both kinds of variable are expanded, %...% from the environment and $...$ from the control's
  // properties, while the quotes and operators arrive unchanged.
  EXPECT_EQ(WaitForMarker(1), "expanded \"Example Org\" & del x | y > z\n");
  // "z" is the file a shell would have created for "> z" in that folder.
  EXPECT_FALSE(testing_support::FileExists(testing_support::ExecutableDir() + "\\z"));
}

TEST_F(RunTest, StartsNothingWhenAnExpansionDoesNotFit) {
  const std::string program = "$APPDIR$\\run_marker.exe";
  // 300 characters are too many although nothing in them expands, whereas the 250 used further
  // down fit.
  EXPECT_TRUE(HrOk(control_->Run(Bstr(program).get(), Bstr(std::string(300, 'a')).get())));
  // Short as written, too long once expanded.
  ASSERT_TRUE(::SetEnvironmentVariableA("RUN_TEST_LONG", std::string(200, 'c').c_str()));
  // Written, this has 31 characters; expanded, it has 200 + 1 + 200 = 401. The length must
  // therefore be judged after the expansion, and the call still returns success.
  EXPECT_TRUE(HrOk(control_->Run(Bstr(program).get(), Bstr("%RUN_TEST_LONG% %RUN_TEST_LONG%").get())));
  ::SetEnvironmentVariableA("RUN_TEST_LONG", nullptr);
  // A command line that fits, started last: once every program started has
  // ended, its line is the only one.
  EXPECT_TRUE(HrOk(control_->Run(Bstr(program).get(), Bstr(std::string(250, 'b')).get())));
  EXPECT_EQ(WaitForMarker(1), std::string(250, 'b') + "\n");
  ASSERT_TRUE(StartedProgramsEnded());
  EXPECT_EQ(testing_support::ReadFileText(marker_), std::string(250, 'b') + "\n");
  // Nothing to start is no failure either.
  EXPECT_TRUE(HrOk(control_->Run(Bstr(dir_.Join("missing.exe")).get(), nullptr)));
}

}  // namespace
}  // namespace wexlor
