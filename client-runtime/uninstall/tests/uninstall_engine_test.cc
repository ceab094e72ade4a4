#include "client-runtime/uninstall/uninstall_engine.h"

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client-runtime/commands/launch_shortcut.h"
#include "client-runtime/commands/shortcut_file.h"
#include "client-runtime/commands/uninstall_product.h"
#include "client-runtime/control/deployment_file_type.h"
#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/settings/add_remove_entry.h"
#include "client-runtime/uninstall/runtime_removal.h"
#include "client-runtime/uninstall/uninstall_ui_thread.h"
#include "common/file_types.h"
#include "common/install_records.h"
#include "common/key_names.h"
#include "common/pending_deletion_list.h"
#include "common/pending_operations.h"
#include "common/registry_paths.h"
#include "common/removal_rules.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/library.h"
#include "framework/message_box.h"
#include "framework/reg_key.h"
#include "framework/strings.h"
#include "framework/unique_resource.h"
#include "testing/test_support.h"
#include "wexlor.h"

namespace wexlor {
namespace {

using testing_support::FileExists;
using testing_support::HrOk;
using testing_support::KeyExists;
using testing_support::ReadFileText;
using testing_support::TempDir;
using testing_support::WriteText;

constexpr char kProduct[] = "Uninstall Test Product";
constexpr char kModuleKey[] = "WexlorUninstallTest.Module";

bool ValueExists(HKEY root, const std::string& path, const std::string& name) {
  fw::RegKey key;
  return SUCCEEDED(key.Open(root, path, KEY_READ)) && key.HasValue(name);
}

void SetValue(HKEY root, const std::string& path, const std::string& name) {
  ASSERT_EQ(common::SetRegistryString(root, path, name, "x"), 0) << path;
}

// The English language module supplies texts and the dialog; Tarvik is
// registered so that the engine can unregister modules through it.
class UninstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fw::UniqueLibrary tarvik =
        fw::LoadCodeLibrary(testing_support::ExecutableDir() + "\\Tarvik.dll");
    ASSERT_TRUE(tarvik);
    const auto register_server =
        fw::FindExport<HRESULT(WINAPI*)()>(tarvik.get(), "DllRegisterServer");
    ASSERT_TRUE(register_server);
    ASSERT_TRUE(HrOk(register_server()));
  }

  void SetUp() override {
    ASSERT_TRUE(language_.Load("Wexlor", "eng"));
    fw::SetMessageBoxHookForTesting([this](const std::string& text, const std::string& caption,
                                           UINT type) {
      boxes_.push_back(text);
      captions_.push_back(caption);
      return type == MB_YESNO ? answer_ : IDOK;
    });
    ::SetEnvironmentVariableA("TARVIK_TEST_MODULE_KEY", kModuleKey);
    CleanUp();
  }

  void TearDown() override {
    CleanUp();
    fw::SetMessageBoxHookForTesting(nullptr);
    language_.reset();
  }

  static void CleanUp() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      common::DeleteKeyRecursive(root, common::RecordRootPath(kProduct));
      common::DeleteKeyRecursive(root, std::string(common::kLegacyProductRoot) + "\\" + kProduct);
      common::DeleteKeyRecursive(root, AddRemoveKeyPath(kProduct));
      common::DeleteKeyRecursive(root, "Software\\UninstallTestVendor");
      common::DeleteKeyRecursive(root, "Software\\Classes\\.uninstalltest");
      common::DeleteKeyRecursive(root, "Software\\Classes\\UninstallTest.Document");
      common::DeleteKeyRecursive(root, std::string("Software\\Classes\\") + kModuleKey);
      common::DeleteKeyRecursive(root, "UninstallTestTopLevel");
    }
    SetLogSwitch(false);
  }

  static void SetLogSwitch(bool on) {
    fw::RegKey voxl;
    ASSERT_TRUE(HrOk(voxl.Create(HKEY_CURRENT_USER, common::kRecordRoot)));
    if (on) {
      voxl.WriteDword("LogUninstall", 1);
    } else {
      voxl.DeleteValue("LogUninstall");
    }
  }

  // Records the file `destination` as installed under `root`.
  static void RecordFile(HKEY root, const std::string& name, const std::string& destination,
                         bool self_registered, bool by_deployment = true) {
    common::RecordInstalledFile(kProduct, "", name, destination, self_registered,
                                root == HKEY_CURRENT_USER, "1.0.0.0", by_deployment ? 0 : 6, name);
  }

  // Registers the test module into `root`'s classes through Tarvik.
  static void RegisterModule(const std::string& path, HKEY root) {
    fw::ComPtr<IPackageUtil> util;
    ASSERT_TRUE(HrOk(::CoCreateInstance(CLSID_PackageUtil, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IPackageUtil, reinterpret_cast<void**>(util.put()))));
    fw::UniqueBstr bstr_path = fw::ToBstr(path);
    fw::UniqueBstr bstr_root = fw::ToBstr(common::RootToName(root));
    ASSERT_TRUE(HrOk(util->RegisterModule(bstr_path.get(), bstr_root.get())));
  }

  void Uninstall(const std::string& command_line) { RunUninstallProduct(command_line, nullptr); }

  TempDir temp_;
  testing_support::LanguageModule language_;
  std::vector<std::string> boxes_;
  std::vector<std::string> captions_;
  int answer_ = IDYES;
};

TEST_F(UninstallTest, QuietRemovalTakesEverythingTheRecordsNameUnderBothRoots) {
  // Files of both roots, one a self-registered module.
  const std::string module = temp_.Join("module.dll");
  ASSERT_TRUE(::CopyFileA((testing_support::ExecutableDir() + "\\tarvik_test_register.dll").c_str(),
                          module.c_str(), FALSE));
  RegisterModule(module, HKEY_CURRENT_USER);
  const std::string module_key = std::string("Software\\Classes\\") + kModuleKey;
  ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, module_key));
  RecordFile(HKEY_CURRENT_USER, "module", module, true);
  const std::string user_file = temp_.WriteFile("user.txt", "u");
  const std::string machine_file = temp_.WriteFile("machine.txt", "m");
  const std::string foreign_file = temp_.WriteFile("foreign.txt", "f");
  RecordFile(HKEY_CURRENT_USER, "user", user_file, false);
  RecordFile(HKEY_LOCAL_MACHINE, "machine", machine_file, false);
  RecordFile(HKEY_LOCAL_MACHINE, "foreign", foreign_file, false, false);
  // Recorded under both roots: gone on the first pass, absent on the second.
  const std::string both_file = temp_.WriteFile("both.txt", "b");
  RecordFile(HKEY_CURRENT_USER, "both", both_file, false);
  RecordFile(HKEY_LOCAL_MACHINE, "both", both_file, false);

  // A shortcut.
  CShortcutFile link(temp_.Join("Product.lnk"), false);
  link.target = user_file;
  link.modified = true;
  ASSERT_TRUE(link.Save());
  ASSERT_TRUE(common::RecordShortcut(HKEY_CURRENT_USER, kProduct, link.link_path));

  // Directories: an empty one, one still holding a file, a whole tree.
  const std::string empty_dir = temp_.Join("empty");
  const std::string full_dir = temp_.Join("full");
  const std::string tree = temp_.Join("tree");
  ASSERT_TRUE(::CreateDirectoryA(empty_dir.c_str(), nullptr));
  temp_.WriteFile("full\\kept.txt", "k");
  temp_.WriteFile("tree\\sub\\deep.txt", "d");
  ASSERT_TRUE(common::RecordDirectory(HKEY_CURRENT_USER, kProduct, empty_dir, false));
  ASSERT_TRUE(common::RecordDirectory(HKEY_CURRENT_USER, kProduct, full_dir, false));
  ASSERT_TRUE(common::RecordDirectory(HKEY_LOCAL_MACHINE, kProduct, tree, true));

  // File types: a type name with its extension, an extension without data.
  SetValue(HKEY_CURRENT_USER, "Software\\Classes\\UninstallTest.Document", "");
  SetValue(HKEY_CURRENT_USER, "Software\\Classes\\.uninstalltest", "");
  SetValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\.uninstalltest", "");
  ASSERT_TRUE(common::RecordFileType(HKEY_CURRENT_USER, kProduct, "UninstallTest.Document",
                                     ".uninstalltest"));
  ASSERT_TRUE(common::RecordFileType(HKEY_LOCAL_MACHINE, kProduct, ".uninstalltest", ""));

  // Registry entries: a value under the pass's root, a value that stays, a
  // whole machine key.
  const std::string vendor = "Software\\UninstallTestVendor";
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    SetValue(root, vendor + "\\X", "Y");
    SetValue(root, vendor + "\\X", "Other");
    SetValue(root, vendor + "\\Tree\\Sub", "Z");
  }
  ASSERT_TRUE(common::RecordRegistryEntry(HKEY_CURRENT_USER, kProduct, "HKAR", vendor + "\\X", "Y",
                                          false, "x"));
  ASSERT_TRUE(common::RecordRegistryEntry(HKEY_LOCAL_MACHINE, kProduct, "HKAR", vendor + "\\X", "Y",
                                          false, "x"));
  ASSERT_TRUE(common::RecordRegistryEntry(HKEY_CURRENT_USER, kProduct, "HKLM", vendor + "\\Tree",
                                          "", true, ""));

  // The legacy key and the Add/Remove entries.
  ASSERT_EQ(common::SetLegacyProductString(HKEY_CURRENT_USER, kProduct, "", "KVB", "x"), S_OK);
  ASSERT_EQ(common::SetLegacyProductString(HKEY_LOCAL_MACHINE, kProduct, "", "KVB", "x"), S_OK);
  ASSERT_TRUE(WriteAddRemoveEntry(HKEY_CURRENT_USER, kProduct, kProduct, "Wexlor.dll"));
  ASSERT_TRUE(WriteAddRemoveEntry(HKEY_LOCAL_MACHINE, kProduct, kProduct, "Wexlor.dll"));

  Uninstall(std::string("-QUIET -HKEYROOT HKCU -PRODUCT ") + kProduct);

  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, module_key)) << "module not unregistered";
  for (const std::string& gone : {module, user_file, machine_file, both_file, link.link_path,
                                  empty_dir, tree}) {
    EXPECT_FALSE(FileExists(gone)) << gone;
  }
  EXPECT_TRUE(FileExists(foreign_file)) << "a file that existed before the product went";
  EXPECT_TRUE(FileExists(full_dir + "\\kept.txt"));
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const char* name = common::RootToName(root);
    EXPECT_FALSE(KeyExists(root, "Software\\Classes\\.uninstalltest")) << name;
    EXPECT_FALSE(ValueExists(root, vendor + "\\X", "Y")) << name;
    EXPECT_TRUE(ValueExists(root, vendor + "\\X", "Other")) << name;
    EXPECT_FALSE(KeyExists(root, common::RecordRootPath(kProduct))) << name;
    EXPECT_FALSE(KeyExists(root, std::string(common::kLegacyProductRoot) + "\\" + kProduct)) << name;
    EXPECT_FALSE(KeyExists(root, AddRemoveKeyPath(kProduct))) << name;
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\UninstallTest.Document"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, vendor + "\\Tree"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, vendor + "\\Tree\\Sub")) << "only HKLM's tree was named";

  // A second run finds no records: a file at a recorded path stays.
  temp_.WriteFile("user.txt", "again");
  Uninstall(std::string("-QUIET -HKEYROOT HKCU -PRODUCT ") + kProduct);
  EXPECT_TRUE(FileExists(user_file));
}

TEST_F(UninstallTest, InteractiveRemovalAsksAndReports) {
  struct Case {
    int answer;
    bool removed;
    size_t boxes;
  };
  for (const Case c : {Case{IDNO, false, 1}, Case{IDCANCEL, false, 1}, Case{IDYES, true, 2}}) {
    boxes_.clear();
    answer_ = c.answer;
    const std::string file = temp_.WriteFile("file.txt", "f");
    RecordFile(HKEY_CURRENT_USER, "file", file, false);
    ASSERT_EQ(common::SetRegistryString(HKEY_CURRENT_USER, common::RecordRootPath(kProduct),
                                        "Product Name", "Shown Name"),
              0);
    Uninstall(std::string("-HKEYROOT HKCU -PRODUCT ") + kProduct);
    EXPECT_EQ(FileExists(file), !c.removed) << c.answer;
    ASSERT_EQ(boxes_.size(), c.boxes) << c.answer;
    for (const std::string& caption : captions_) {
      EXPECT_EQ(caption, fw::LoadResourceString(IDS_UNINSTALL_CAPTION));
    }
    const std::string display = "Shown Name" + fw::LoadResourceString(IDS_DISPLAY_NAME_SUFFIX);
    EXPECT_NE(boxes_[0].find(display), std::string::npos) << boxes_[0];
    EXPECT_EQ(boxes_[0].find("$PRODUCT$"), std::string::npos) << boxes_[0];
    if (c.removed) {
      EXPECT_EQ(boxes_[1].find(fw::LoadResourceString(IDS_RESTART_NEEDED)), std::string::npos);
      EXPECT_NE(boxes_[1].find(display), std::string::npos) << boxes_[1];
    }
  }
}

TEST_F(UninstallTest, FileHeldOpenIsScheduledCountedAndLogged) {
  const std::string file = temp_.WriteFile("held.dll", "h");
  RecordFile(HKEY_CURRENT_USER, "held", file, false);
  SetLogSwitch(true);
  int restarts = 0;
  {
    const fw::UniqueHandle held(::CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    restarts = RemoveInstalledProduct(kProduct);
  }
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(common::PendingDeletionList(nullptr).Cancel(file), 1) << "not scheduled";
  const std::string log = ReadFileText(kUninstallLogPath);
  EXPECT_EQ(log.rfind("\r\n\r\nProcessing keys in HKEY_CURRENT_USER\r\n", 0), 0u) << log;
  for (const std::string& line :
       {"  Processing keys in Software\\Corvane\\VOXL\\" + std::string(kProduct) +
            "\\Installed Components...  Subkey exists and can be opened for write operations.\r\n"
            "  Enumerating Keys.\r\n    Processing subkey: [held]... held Key opened for write "
            "operations.\r\n      File Target: [" + file + "]\r\n",
        std::string("\r\n\r\nProcessing keys in HKEY_LOCAL_MACHINE\r\n  Processing keys in ") +
            "Software\\Corvane\\VOXL\\" + kProduct + "\\Installed Components... Subkey does not "
            "exist or can't be opened for write operations.\r\n    Processing keys in "
            "Software\\Corvane\\VOXL\\" + kProduct + "\\Files... Key does not exist or cannot be "
            "opened for write operations\r\n",
        std::string("\r\n\r\nRemoving VOXL Product Registry at: Software\\Corvane\\VOXL\\") +
            kProduct + "\r\n\r\nRemoving Legacy Product Registry at: " + kProduct + "\r\n",
        std::string("\r\n\r\n Removing Add/Remove Key\r\n")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n--- log:\n" << log;
  }
  // The command then tells the user to restart.
  const std::string again = temp_.WriteFile("again.dll", "a");
  RecordFile(HKEY_CURRENT_USER, "again", again, false);
  {
    const fw::UniqueHandle held(::CreateFileA(again.c_str(), GENERIC_READ, 0, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    Uninstall(std::string("-HKEYROOT HKCU -PRODUCT ") + kProduct);
  }
  EXPECT_EQ(common::PendingDeletionList(nullptr).Cancel(again), 1);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].rfind(fw::LoadResourceString(IDS_RESTART_NEEDED) + "\n\n", 0), 0u)
      << boxes_[1];
  // Each run starts the log anew; with the switch off there is none.
  RemoveInstalledProduct(kProduct);
  EXPECT_EQ(ReadFileText(kUninstallLogPath).find("held"), std::string::npos);
  SetLogSwitch(false);
  ::DeleteFileA(kUninstallLogPath);
  RemoveInstalledProduct(kProduct);
  EXPECT_FALSE(FileExists(kUninstallLogPath));
}

TEST_F(UninstallTest, RecordsNamingProtectedPlacesAreKeptAndLogged) {
  char templates[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_TEMPLATES | CSIDL_FLAG_CREATE, nullptr,
                                           SHGFP_TYPE_CURRENT, templates)));
  const std::string marker = std::string(templates) + "\\uninstall-test-marker.txt";
  ASSERT_TRUE(WriteText(marker, "m"));
  ASSERT_TRUE(common::RecordDirectory(HKEY_CURRENT_USER, kProduct, templates, true));
  // One level below the root is too close; two levels are fine.
  SetValue(HKEY_CURRENT_USER, "UninstallTestTopLevel\\Sub", "v");
  SetValue(HKEY_CURRENT_USER, "Software\\UninstallTestVendor\\Sub", "v");
  ASSERT_TRUE(common::RecordRegistryEntry(HKEY_CURRENT_USER, kProduct, "HKCU",
                                          "UninstallTestTopLevel", "", true, ""));
  ASSERT_TRUE(common::RecordRegistryEntry(HKEY_CURRENT_USER, kProduct, "HKCU",
                                          "Software\\UninstallTestVendor", "", true, ""));
  // An empty file-type name would be Software\Classes itself.
  ASSERT_TRUE(common::RecordFileType(HKEY_CURRENT_USER, kProduct, "", ""));
  SetLogSwitch(true);

  RemoveInstalledProduct(kProduct);

  EXPECT_TRUE(FileExists(marker));
  ::DeleteFileA(marker.c_str());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "UninstallTestTopLevel\\Sub"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\UninstallTestVendor"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes"));
  const std::string log = ReadFileText(kUninstallLogPath);
  EXPECT_NE(log.find(std::string("Refused: [") + templates + "] is a protected folder."),
            std::string::npos) << log;
  EXPECT_NE(log.find("Refused: [HKEY_CURRENT_USER\\UninstallTestTopLevel] is too close to its root."),
            std::string::npos) << log;
}

TEST_F(UninstallTest, AnEmptyProductKeyTakesOnlyTheRecordsBesideTheProducts) {
  // Such a product keeps its records in the toolkit key itself.
  const std::string file = temp_.WriteFile("unnamed.txt", "u");
  ASSERT_TRUE(common::RecordShortcut(HKEY_CURRENT_USER, "", file));
  ASSERT_EQ(common::SetRegistryString(HKEY_CURRENT_USER, common::RecordRootPath(kProduct),
                                      "Product Name", "Neighbour"),
            0);
  Uninstall("-QUIET ");
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, common::FilesKeyPath("")));
  EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, common::RecordRootPath(kProduct), "Product Name"))
      << "another product's records went";
}

// A copy of a shared key, put back if a test run took the key itself.
class KeyBackup {
 public:
  KeyBackup(HKEY root, std::string path) : root_(root), path_(std::move(path)) {
    fw::RegKey::DeleteTree(root_, Backup());
    fw::RegKey source;
    fw::RegKey copy;
    if (SUCCEEDED(source.Open(root_, path_, KEY_READ)) && SUCCEEDED(copy.Create(root_, Backup()))) {
      saved_ = ::RegCopyTreeA(source.get(), nullptr, copy.get()) == ERROR_SUCCESS;
    }
  }
  ~KeyBackup() {
    if (saved_ && !KeyExists(root_, path_)) {
      fw::RegKey copy;
      fw::RegKey target;
      if (SUCCEEDED(copy.Open(root_, Backup(), KEY_READ)) &&
          SUCCEEDED(target.Create(root_, path_))) {
        ::RegCopyTreeA(copy.get(), nullptr, target.get());
      }
    }
    fw::RegKey::DeleteTree(root_, Backup());
  }

 private:
  std::string Backup() const {
    std::string name = path_;
    for (char& c : name) c = c == '\\' || c == '*' ? '_' : c;
    return "Software\\UninstallTestBackup\\" + name;
  }
  HKEY root_;
  std::string path_;
  bool saved_ = false;
};

// Records that name what no product may remove: each is refused, logged and
// kept, and what it names stays; the product's own records still go.
TEST_F(UninstallTest, HostileRecordsAreRefusedLoggedAndKept) {
  char windows_buffer[MAX_PATH] = {};
  ASSERT_TRUE(::GetWindowsDirectoryA(windows_buffer, MAX_PATH));
  const std::string windows = windows_buffer;
  // Victims the test makes itself: in the Windows folder, and beside the
  // current folder that relative records would be taken against.
  const std::string win_file = windows + "\\uninstall-test-victim.ini";
  const std::string win_dir = windows + "\\uninstall-test-victim-dir";
  const std::string win_module = windows + "\\uninstall-test-component.dll";
  ASSERT_TRUE(WriteText(win_file, "w"));
  ASSERT_TRUE(::CreateDirectoryA(win_dir.c_str(), nullptr) || FileExists(win_dir));
  ASSERT_TRUE(WriteText(win_dir + "\\inside.txt", "w"));
  ASSERT_TRUE(WriteText(win_module, "m"));
  const std::string cwd = temp_.Join("cwd");
  const std::string sibling_file = temp_.WriteFile("sibling\\victim.txt", "s");
  // One victim a case, so that no case hides behind another.
  std::vector<std::string> nearby;
  for (int i = 0; i < 4; ++i) {
    nearby.push_back(temp_.WriteFile("near" + std::to_string(i) + ".txt", "n"));
  }
  const std::string here = temp_.WriteFile("cwd\\here.txt", "h");
  const std::string flagged_2 = temp_.WriteFile("flag2.txt", "f");
  const std::string own_file = temp_.WriteFile("own.txt", "o");
  temp_.WriteFile("cwd\\keep.txt", "c");
  char old_cwd[MAX_PATH] = {};
  ::GetCurrentDirectoryA(MAX_PATH, old_cwd);
  ASSERT_TRUE(::SetCurrentDirectoryA(cwd.c_str()));

  const std::vector<KeyBackup> backups = [] {
    std::vector<KeyBackup> list;
    list.reserve(4);
    for (const char* path : {"Software\\Classes\\CLSID", "Software\\Classes\\*",
                             "Software\\Microsoft", "System"}) {
      list.emplace_back(HKEY_CURRENT_USER, path);
    }
    return list;
  }();
  const std::string clsid_marker = "Software\\Classes\\CLSID\\{UninstallTestMarker}";
  const std::string star_marker = "Software\\Classes\\*\\UninstallTestMarker";
  const std::string ms_marker = "Software\\Microsoft\\UninstallTestMarker";
  const std::string system_marker = "System\\UninstallTestMarker\\Sub";
  const std::string neighbour = common::RecordRootPath("UninstallTestNeighbour");
  for (const std::string& key : {clsid_marker, star_marker, ms_marker, system_marker,
                                 neighbour + "\\Files"}) {
    SetValue(HKEY_CURRENT_USER, key, "v");
  }

  const HKEY user = HKEY_CURRENT_USER;
  const std::string files = common::FilesKeyPath(kProduct);
  const std::string dirs = common::DirectoriesKeyPath(kProduct);
  const std::string types = common::FileTypesKeyPath(kProduct);
  const std::string entries = common::RegistryEntriesKeyPath(kProduct);
  struct Case {
    std::string record_key;  // "" for an Installed Components record
    std::string record;      // value name, or the component's destination
    std::string data;        // value data, or the component's flag
    std::string survivor;    // a file (drive path) or an HKCU key that stays
    bool kept = true;        // the record itself stays
  };
  const Case cases[] = {
      {files, win_file, "", win_file},
      {files, "..\\near0.txt", "", nearby[0]},
      {files, "C:here.txt", "", here},
      {files, "\\\\?\\" + nearby[1], "", nearby[1]},
      {files, nearby[2] + ":stream", "", nearby[2]},
      {dirs, "..\\sibling\\*", "", sibling_file},
      {dirs, windows + "\\system32\\..\\uninstall-test-victim-dir\\*", "", win_dir + "\\inside.txt"},
      {dirs, windows + "\\*", "", win_file},
      {dirs, windows.substr(0, 2) + "\\*", "", win_file},
      {"", "..\\near3.txt", "1", nearby[3]},
      {"", flagged_2, "2", flagged_2},
      // The runtime's shape holds an application, never a key to delete.
      {types, ".uninstalltest", "CLSID", clsid_marker, false},
      {types, "CLSID", ".uninstalltest", clsid_marker},
      {types, "*", "", star_marker},
      {types, "UninstallTest.Document", "..\\CLSID", clsid_marker},
      {entries, "HKCU\\Software\\Microsoft\\*", "", ms_marker},
      {entries, "HKCU\\System\\UninstallTestMarker\\*", "", system_marker},
      {entries, "HKCU\\Software\\Corvane\\*", "", neighbour + "\\Files"},
      {entries, "HKCU\\Software\\Corvane\\VOXL\\*", "", neighbour + "\\Files"},
      {entries, "HKCU\\Software\\Classes\\CLSID\\*", "", clsid_marker},
  };
  int component = 0;
  for (const Case& c : cases) {
    if (c.record_key.empty()) {
      const std::string name = "hostile" + std::to_string(component++);
      RecordFile(user, name, c.record, false);
      if (c.data != "1") {
        ASSERT_EQ(common::SetRegistryString(user, common::ComponentsKeyPath(kProduct) + "\\" + name,
                                            "FileWasInstalledByDeployment", c.data),
                  0);
      }
    } else {
      ASSERT_TRUE(common::WriteRecordValue(user, c.record_key, c.record, c.data)) << c.record;
    }
  }
  // What the product may remove: its own file, and a component that the
  // install put into the Windows folder.
  ASSERT_TRUE(common::RecordShortcut(user, kProduct, own_file));
  RecordFile(user, "component", win_module, false);
  SetLogSwitch(true);

  Uninstall(std::string("-QUIET -HKEYROOT HKCU -PRODUCT ") + kProduct);

  ::SetCurrentDirectoryA(old_cwd);
  const std::string log = ReadFileText(kUninstallLogPath);
  SetLogSwitch(false);
  EXPECT_FALSE(FileExists(own_file));
  EXPECT_FALSE(FileExists(win_module)) << "a component in the Windows folder stays";
  for (const Case& c : cases) {
    const std::string what = c.record_key + " [" + c.record + "] = " + c.data;
    if (c.survivor.size() > 1 && c.survivor[1] == ':') {
      EXPECT_TRUE(FileExists(c.survivor)) << what;
    } else {
      EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, c.survivor)) << what;
    }
    if (c.record_key.empty()) continue;
    EXPECT_EQ(ValueExists(user, c.record_key, c.record), c.kept) << "record: " << what;
  }
  EXPECT_TRUE(KeyExists(user, common::ComponentsKeyPath(kProduct) + "\\hostile0"));
  EXPECT_FALSE(ValueExists(user, files, own_file)) << "the product's own record stays";
  EXPECT_NE(log.find("Refused: [" + win_file + "] is inside the Windows folder."),
            std::string::npos) << log;
  EXPECT_NE(log.find("Refused: [..\\near0.txt] is not a plain absolute path."), std::string::npos)
      << log;
  EXPECT_NE(log.find("Refused: [HKEY_CURRENT_USER\\Software\\Microsoft] is a shared tree."),
            std::string::npos) << log;

  ::DeleteFileA(win_file.c_str());
  ::DeleteFileA(win_module.c_str());
  ::DeleteFileA((win_dir + "\\inside.txt").c_str());
  ::RemoveDirectoryA(win_dir.c_str());
  for (const std::string& key : {clsid_marker, star_marker, ms_marker,
                                 std::string("System\\UninstallTestMarker"), neighbour}) {
    common::DeleteKeyRecursive(HKEY_CURRENT_USER, key);
  }
}

// A product key names one key: anything else is refused before anything
// goes, with a box unless the command is quiet.
TEST_F(UninstallTest, ProductKeysThatNameOtherKeysAreRefused) {
  const std::string neighbour = "UninstallTestNeighbour";
  const std::string file = temp_.WriteFile("neighbour.txt", "n");
  for (const char* product : {"\\", "UninstallTestNeighbour\\Files", "..", "a/b"}) {
    ASSERT_TRUE(common::RecordShortcut(HKEY_CURRENT_USER, neighbour, file));
    for (const bool quiet : {true, false}) {
      boxes_.clear();
      Uninstall(std::string(quiet ? "-QUIET " : "") + "-HKEYROOT HKCU -PRODUCT " + product);
      EXPECT_TRUE(FileExists(file)) << product;
      EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, common::FilesKeyPath(neighbour), file)) << product;
      ASSERT_EQ(boxes_.size(), quiet ? 0u : 1u) << product;
      if (!quiet) {
        EXPECT_NE(boxes_[0].find(std::string("[") + product + "]"), std::string::npos)
            << boxes_[0];
      }
    }
    EXPECT_EQ(RemoveInstalledProduct(product), 0);
    EXPECT_TRUE(FileExists(file)) << product;
    // The launcher refuses such a key before it loads any settings.
    boxes_.clear();
    RunLaunchShortcut(std::string("-DSID S -PK ") + product + " -TARGET " + temp_.Join("a.exe") +
                      " -PARAM ");
    ASSERT_EQ(boxes_.size(), 1u) << product;
    EXPECT_NE(boxes_[0].find(std::string("[") + product + "]"), std::string::npos) << boxes_[0];
  }
  common::DeleteKeyRecursive(HKEY_CURRENT_USER, common::RecordRootPath(neighbour));
}

// A registration records what it created: a class key made now goes at
// uninstall, an extension that was there before keeps its key.
TEST_F(UninstallTest, FileTypeRegistrationsRemoveOnlyWhatTheyCreated) {
  const std::string classes = "Software\\Classes\\";
  SetValue(HKEY_CURRENT_USER, classes + ".uninstalltest", "Before");
  // Twice: the second run must not take the extension for its own.
  for (int run = 0; run < 2; ++run) {
    EXPECT_TRUE(RegisterDeploymentFileType(HKEY_CURRENT_USER, "uninstalltest", "d", "i", 0,
                                           "C:\\app.exe", kProduct, "UninstallTest.Document"));
  }
  EXPECT_TRUE(RegisterDeploymentFileType(HKEY_CURRENT_USER, "uninstalltest2", "d", "i", 0,
                                         "C:\\app.exe", kProduct, ""));
  // A second run finds the extension it made itself.
  EXPECT_TRUE(RegisterDeploymentFileType(HKEY_CURRENT_USER, "uninstalltest2", "d", "i", 0,
                                         "C:\\app.exe", kProduct, ""));
  for (const char* shared : {"CLSID", "*", "Directory", "a\\b", ".."}) {
    EXPECT_FALSE(RegisterDeploymentFileType(HKEY_CURRENT_USER, "uninstalltest3", "d", "i", 0,
                                            "C:\\app.exe", kProduct, shared))
        << shared;
    fw::RegKey classes_key;
    ASSERT_TRUE(HrOk(classes_key.Open(HKEY_CURRENT_USER, "Software\\Classes", KEY_ALL_ACCESS)));
    EXPECT_EQ(common::RegisterOrdinaryFileType(classes_key.get(), shared, ".uninstalltest3", "d",
                                               "i", 0, "app.exe", ""),
              E_INVALIDARG)
        << shared;
    EXPECT_EQ(common::RegisterOrdinaryFileType(classes_key.get(), "UninstallTest.Other", shared,
                                               "d", "i", 0, "app.exe", ""),
              E_INVALIDARG)
        << shared;
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, classes + ".uninstalltest3"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, classes + "UninstallTest.Other"));
  ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, classes + "VOXL.uninstalltest2\\shell\\open\\command"));

  Uninstall(std::string("-QUIET -HKEYROOT HKCU -PRODUCT ") + kProduct);

  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, classes + ".uninstalltest")) << "existed before";
  EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, classes + ".uninstalltest", "Before"));
  for (const char* gone : {"UninstallTest.Document", ".uninstalltest2", "VOXL.uninstalltest2"}) {
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, classes + gone)) << gone;
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, common::RecordRootPath(kProduct)));
  common::DeleteKeyRecursive(HKEY_CURRENT_USER, classes + "VOXL.uninstalltest2");
  common::DeleteKeyRecursive(HKEY_CURRENT_USER, classes + ".uninstalltest2");
}

// The progress window shows while records are being removed, however fast
// the advances come.
TEST_F(UninstallTest, ProgressWindowIsVisibleWhileRecordsGo) {
  CUninstallUIThread window;
  ASSERT_TRUE(window.Open("Visible"));
  // Advances without a pause, as a removal of many records sends them.
  bool visible = false;
  const ULONGLONG start = ::GetTickCount64();
  while (!visible && ::GetTickCount64() - start < 3000) {
    for (int i = 0; i < 100; ++i) window.Advance();
    const HWND hwnd = window.window();
    visible = hwnd && ::IsWindowVisible(hwnd);
  }
  EXPECT_TRUE(visible);
  window.Close();
}

TEST(RemovalSafetyTest, SharedRegistryTrees) {
  const struct {
    HKEY root;
    const char* path;
    bool shared;
  } cases[] = {
      {HKEY_CURRENT_USER, "Software\\Microsoft", true},
      {HKEY_LOCAL_MACHINE, "software\\microsoft\\", true},
      {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Vendor", false},
      {HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet", true},
      {HKEY_LOCAL_MACHINE, "HARDWARE\\x", true},
      {HKEY_LOCAL_MACHINE, "SAM\\SAM", true},
      {HKEY_LOCAL_MACHINE, "Security\\Policy", true},
      {HKEY_CURRENT_USER, "Software\\Classes", true},
      {HKEY_CURRENT_USER, "Software\\Classes\\CLSID", true},
      {HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{0}", false},
      {HKEY_CURRENT_USER, "Software\\Classes\\Vendor.Document", false},
      {HKEY_CLASSES_ROOT, "Interface", true},
      {HKEY_CLASSES_ROOT, "Vendor.Document\\shell", false},
      {HKEY_LOCAL_MACHINE, "Software\\Policies", true},
      {HKEY_LOCAL_MACHINE, "Software\\Wow6432Node", true},
      {HKEY_CURRENT_USER, "Software\\Corvane", true},
      {HKEY_CURRENT_USER, "Software\\Corvane\\VOXL", true},
      {HKEY_CURRENT_USER, "Software\\Corvane\\Netholm", true},
      {HKEY_CURRENT_USER, "Software\\Corvane\\Vendor Tool", false},
      {HKEY_CURRENT_USER, "Software\\Vendor", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::IsSharedRegistryTree(c.root, c.path), c.shared) << c.path;
  }
}

TEST(RemovalSafetyTest, RecordPathsAreResolvedAndChecked) {
  char windows[MAX_PATH] = {};
  ::GetWindowsDirectoryA(windows, MAX_PATH);
  const std::string win = windows;
  const TempDir temp;
  using common::PathRecord;
  const struct {
    std::string path;
    PathRecord kind;
    bool accepted;
    std::string resolved;
  } cases[] = {
      {temp.Join("a\\..\\b.txt"), PathRecord::kFile, true, temp.Join("b.txt")},
      {temp.path() + "/c.txt", PathRecord::kFile, true, temp.Join("c.txt")},
      {"relative.txt", PathRecord::kFile, false, ""},
      {"..\\x", PathRecord::kInstalledFile, false, ""},
      {"\\rooted.txt", PathRecord::kFile, false, ""},
      {"\\\\.\\C:\\x", PathRecord::kFile, false, ""},
      {win + "\\win.ini", PathRecord::kFile, false, ""},
      {win + "\\win.ini", PathRecord::kInstalledFile, true, win + "\\win.ini"},
      {temp.Join("..\\..\\..\\..\\..\\..\\..\\..") + win.substr(2) + "\\x.ini", PathRecord::kFile,
       false, ""},
      {win + "\\Temp\\x", PathRecord::kRecursiveDirectory, false, ""},
      {win.substr(0, 3), PathRecord::kRecursiveDirectory, false, ""},
      {win, PathRecord::kDirectory, true, win},
      {temp.Join("tree"), PathRecord::kRecursiveDirectory, true, temp.Join("tree")},
  };
  for (const auto& c : cases) {
    std::string resolved = "untouched";
    const std::string reason = common::RefusedRecordPath(c.path, c.kind, &resolved);
    EXPECT_EQ(reason.empty(), c.accepted) << c.path << ": " << reason;
    if (c.accepted) {
      EXPECT_EQ(common::ToLowerAscii(resolved), common::ToLowerAscii(c.resolved));
    }
  }
}

TEST(RemovalSafetyTest, KeyNames) {
  const struct {
    const char* name;
    bool single;
  } cases[] = {{"Product", true}, {"My Product 2.0", true}, {"", false}, {"\\", false},
               {"a\\b", false}, {"a/b", false}, {".", false}, {"..", false}, {"...", true},
               {"tab\there", false}, {"del\x7f", false}};
  for (const auto& c : cases) EXPECT_EQ(common::IsSingleKeyName(c.name, false), c.single) << c.name;
  EXPECT_TRUE(common::IsSingleKeyName("", true));
}

TEST(RemovalSafetyTest, ProtectedDirectories) {
  char windows[MAX_PATH] = {};
  char system[MAX_PATH] = {};
  char desktop[MAX_PATH] = {};
  char profile[MAX_PATH] = {};
  char program_files[MAX_PATH] = {};
  ::GetWindowsDirectoryA(windows, MAX_PATH);
  ::GetSystemDirectoryA(system, MAX_PATH);
  ::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop);
  ::SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile);
  ::SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, program_files);
  char short_windows[MAX_PATH] = {};
  ::GetShortPathNameA(windows, short_windows, MAX_PATH);
  const TempDir temp;
  const std::string profiles = std::string(profile).substr(0, std::string(profile).rfind('\\'));
  const struct {
    std::string path;
    bool is_protected;
  } cases[] = {
      {profiles, true}, {profiles + "\\Someone Else", true},
      {profiles + "\\Someone Else\\Documents\\App", false},
      {"C:\\", true}, {"c:", true}, {"", true}, {"\\\\server\\share", true},
      {windows, true}, {std::string(windows) + "\\", true}, {short_windows, true},
      {std::string(system) + "\\..", true}, {system, true}, {desktop, true},
      {profile, true}, {program_files, true}, {"C:/", true},
      {std::string(program_files) + "\\Vendor", false}, {temp.path(), false},
      {std::string(desktop) + "\\Folder", false}, {"\\\\server\\share\\dir", false},
  };
  for (const auto& c : cases) EXPECT_EQ(common::IsProtectedDirectory(c.path), c.is_protected) << c.path;
}

TEST(RemovalSafetyTest, KeysCloseToTheirRootAreNotDeleted) {
  const struct {
    const char* path;
    bool deep_enough;
  } cases[] = {{"Software", false}, {"Software\\", false}, {"Software\\\\", false},
               {"\\Software", false}, {"", false}, {"Software\\Vendor", true},
               {"Software\\Classes\\.txt", true}, {"Software\\\\Vendor", false}};
  for (const auto& c : cases) EXPECT_EQ(common::IsKeyDeepEnoughToDelete(c.path), c.deep_enough) << c.path;
}

TEST_F(UninstallTest, RuntimeRemovalRefusesWhileAProductRemains) {
  ASSERT_EQ(common::SetRegistryString(HKEY_CURRENT_USER, common::RecordRootPath(kProduct),
                                      "Product Name", "Remaining Product"),
            0);
  // Record keys directly below the toolkit key are no product.
  ASSERT_TRUE(common::RecordFileType(HKEY_CURRENT_USER, "", ".uninstalltest", ""));
  std::vector<std::string> products{"stale"};
  EnumerateInstalledProducts(HKEY_CURRENT_USER, &products);
  EXPECT_NE(std::find(products.begin(), products.end(), "Remaining Product"), products.end());
  for (const std::string& name : products) {
    EXPECT_NE(name, "File Types");
    EXPECT_NE(name, "stale");
  }
  common::DeleteKeyRecursive(HKEY_CURRENT_USER, common::FileTypesKeyPath(""));

  static int unregistered = 0;
  const RuntimeRemoval removal =
      RemoveRuntime(HKEY_CURRENT_USER, true, [] { return ++unregistered, S_OK; });
  EXPECT_FALSE(removal.removed);
  EXPECT_EQ(unregistered, 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(captions_[0], "Corvane Component Deployment Setup");
  EXPECT_EQ(boxes_[0].rfind(fw::LoadResourceString(IDS_RUNTIME_IN_USE), 0), 0u) << boxes_[0];
  EXPECT_NE(boxes_[0].find("Remaining Product" + fw::LoadResourceString(IDS_DISPLAY_NAME_SUFFIX) +
                           "\n"),
            std::string::npos)
      << boxes_[0];
  // Unattended: refused without a box.
  boxes_.clear();
  EXPECT_FALSE(RemoveRuntime(HKEY_CURRENT_USER, false, nullptr).removed);
  EXPECT_TRUE(boxes_.empty());
}

TEST(RuntimeFileTest, NamesContainingARuntimeFile) {
  const struct {
    const char* name;
    bool runtime;
  } cases[] = {{"C:\\Program Files\\X\\WEXLOR.DLL", true}, {"c:\\x\\Tarvik.dll", true},
               {"connect.bmp", true}, {"Wexlor.nls", true}, {"tarvik.nls", true},
               {"c:\\x\\Wexlor.eng.nls", false}, {"c:\\x\\other.dll", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsRuntimeFile(c.name), c.runtime) << c.name;
}

TEST_F(UninstallTest, AddRemoveEntryAndDisplayName) {
  const std::string suffix = fw::LoadResourceString(IDS_DISPLAY_NAME_SUFFIX);
  ASSERT_TRUE(WriteAddRemoveEntry(HKEY_CURRENT_USER, kProduct, "Shown", "C:\\a b\\Wexlor.dll"));
  fw::RegKey entry;
  ASSERT_TRUE(HrOk(entry.Open(HKEY_CURRENT_USER, AddRemoveKeyPath(kProduct))));
  std::string text;
  const struct {
    const char* name;
    std::string value;
  } values[] = {
      {"DisplayName", "Shown" + suffix},
      {"UninstallString", std::string("rundll32 \"C:\\a b\\Wexlor.dll\",UninstallProduct -HKEYROOT "
                                      "HKCU -PRODUCT ") + kProduct},
      {"QuietUninstallString", std::string("rundll32 \"C:\\a b\\Wexlor.dll\",UninstallProduct -QUIET "
                                           "-HKEYROOT HKCU -PRODUCT ") + kProduct},
      {"DisplayIcon", "C:\\a b\\Wexlor.dll,-175"},
  };
  for (const auto& v : values) {
    EXPECT_TRUE(HrOk(entry.ReadString(v.name, &text))) << v.name;
    EXPECT_EQ(text, v.value) << v.name;
  }
  ASSERT_TRUE(WriteAddRemoveEntry(HKEY_LOCAL_MACHINE, kProduct, "Shown", "W.dll"));
  ASSERT_TRUE(HrOk(entry.Open(HKEY_LOCAL_MACHINE, AddRemoveKeyPath(kProduct))));
  EXPECT_TRUE(HrOk(entry.ReadString("UninstallString", &text)));
  EXPECT_NE(text.find("-HKEYROOT HKLM -PRODUCT"), std::string::npos) << text;
  RemoveAddRemoveEntry(HKEY_LOCAL_MACHINE, kProduct);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, AddRemoveKeyPath(kProduct)));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, AddRemoveKeyPath(kProduct)));
  EXPECT_FALSE(WriteAddRemoveEntry(HKEY_CURRENT_USER, "", "Shown", "W.dll"));

  // The display name: the product key until a "Product Name" exists.
  EXPECT_EQ(GetProductDisplayName(nullptr, kProduct), kProduct);
  ASSERT_EQ(common::SetRegistryString(HKEY_LOCAL_MACHINE, common::RecordRootPath(kProduct),
                                      "Product Name", "Machine Name"), 0);
  EXPECT_EQ(GetProductDisplayName(nullptr, kProduct), "Machine Name");
  ASSERT_EQ(common::SetRegistryString(HKEY_CURRENT_USER, common::RecordRootPath(kProduct),
                                      "Product Name", "User Name"), 0);
  EXPECT_EQ(GetProductDisplayName(nullptr, kProduct), "User Name");
}

TEST_F(UninstallTest, OnlyTheRuntimesOwnEntryGoesWithoutSuffix) {
  for (const char* product : {kRuntimeProductKey, "corvane component deployment"}) {
    ASSERT_TRUE(WriteAddRemoveEntry(HKEY_CURRENT_USER, product, "Name", "W.dll"));
    fw::RegKey entry;
    std::string name;
    ASSERT_TRUE(HrOk(entry.Open(HKEY_CURRENT_USER, AddRemoveKeyPath(product))));
    EXPECT_TRUE(HrOk(entry.ReadString("DisplayName", &name)));
    EXPECT_EQ(name == "Name", std::string(product) == kRuntimeProductKey) << product;
    entry = fw::RegKey();
    RemoveAddRemoveEntry(HKEY_CURRENT_USER, product);
  }
}

TEST(ShortcutFileTest, SavesOnlyWhenModifiedAndLoadsWhatItSaved) {
  const TempDir temp;
  CShortcutFile unchanged(temp.Join("none.lnk"), false);
  EXPECT_TRUE(unchanged.Save());
  EXPECT_FALSE(FileExists(unchanged.link_path));
  EXPECT_FALSE(CShortcutFile(temp.Join("none.lnk"), true).Load());

  CShortcutFile link(temp.Join("app.lnk"), false);
  link.target = temp.WriteFile("app.exe", "x");
  link.working_directory = temp.path();
  link.description = "The application";
  link.arguments = "-a \"b c\"";
  link.icon_path = link.target;
  link.icon_index = 2;
  link.hotkey = MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT);
  link.modified = true;
  ASSERT_TRUE(link.Save());
  EXPECT_FALSE(link.modified);
  const CShortcutFile read(link.link_path, true);
  EXPECT_EQ(read.target, link.target);
  EXPECT_EQ(read.working_directory, link.working_directory);
  EXPECT_EQ(read.description, link.description);
  EXPECT_EQ(read.arguments, link.arguments);
  EXPECT_EQ(read.icon_path, link.icon_path);
  EXPECT_EQ(read.icon_index, 2);
  EXPECT_EQ(read.hotkey, link.hotkey);
}

TEST_F(UninstallTest, ProgressBarWrapsAndAnEarlyCloseLeavesNoWindow) {
  {
    CUninstallUIThread window;
    ASSERT_TRUE(window.Open("Title"));
    for (int i = 0; i < 200 && !window.window(); ++i) ::Sleep(25);
    ASSERT_TRUE(window.window());
    char title[64] = {};
    ::GetDlgItemTextA(window.window(), IDC_UNINSTALL_TITLE, title, sizeof(title));
    EXPECT_STREQ(title, "Title");
    for (int i = 0; i < 103; ++i) window.Advance();
    window.Finished();
    const HWND bar = ::GetDlgItem(window.window(), IDC_UNINSTALL_BAR);
    LRESULT position = 0;
    for (int i = 0; i < 200 && (position = ::SendMessageA(bar, PBM_GETPOS, 0, 0)) != 3; ++i) {
      ::Sleep(25);
    }
    EXPECT_EQ(position, 3) << "100 steps, then 1, 2, 3";
    window.Close();
    EXPECT_FALSE(window.running());
    EXPECT_FALSE(window.window());
  }
  CUninstallUIThread early;
  ASSERT_TRUE(early.Open("Title"));
  early.Close();
  EXPECT_FALSE(early.running());
}

}  // namespace
}  // namespace wexlor
