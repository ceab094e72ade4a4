#include "uninstall/uninstall_engine.h"

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/add_remove_entry.h"
#include "commands/shortcut_file.h"
#include "commands/uninstall_product.h"
#include "common/install_records.h"
#include "common/pending_deletion_list.h"
#include "common/registry_paths.h"
#include "framework/library.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/message_box.h"
#include "framework/module.h"
#include "framework/reg_key.h"
#include "framework/strings.h"
#include "framework/unique_resource.h"
#include "resources/resource_ids.h"
#include "testing/test_support.h"
#include "uninstall/removal_safety.h"
#include "uninstall/runtime_removal.h"
#include "uninstall/uninstall_ui_thread.h"
#include "wexlor.h"

namespace wexlor {
namespace {

using testing_support::FileExists;
using testing_support::HrOk;
using testing_support::ReadFileText;
using testing_support::TempDir;

constexpr char kProduct[] = "Uninstall Test Product";
constexpr char kModuleKey[] = "WexlorUninstallTest.Module";

bool WriteText(const std::string& path, const std::string& text) {
  const fw::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                             nullptr);
}

bool KeyExists(HKEY root, const std::string& path) {
  fw::RegKey key;
  return SUCCEEDED(key.Open(root, path, KEY_READ));
}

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
    language_ = fw::LoadResourceLibrary((testing_support::ExecutableDir() + "\\Wexlor.eng.nls"));
    ASSERT_TRUE(language_);
    fw::Module::SetResourceHandle(language_.get());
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
    fw::Module::SetResourceHandle(nullptr);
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
  fw::UniqueLibrary language_;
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
  ASSERT_TRUE(common::SetLegacyProductString(HKEY_CURRENT_USER, kProduct, "", "KVB", "x", -1, false));
  ASSERT_TRUE(common::SetLegacyProductString(HKEY_LOCAL_MACHINE, kProduct, "", "KVB", "x", -1, false));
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
  for (const auto& c : cases) EXPECT_EQ(IsProtectedDirectory(c.path), c.is_protected) << c.path;
}

TEST(RemovalSafetyTest, KeysCloseToTheirRootAreNotDeleted) {
  const struct {
    const char* path;
    bool deep_enough;
  } cases[] = {{"Software", false}, {"Software\\", false}, {"Software\\\\", false},
               {"\\Software", false}, {"", false}, {"Software\\Vendor", true},
               {"Software\\Classes\\.txt", true}, {"Software\\\\Vendor", false}};
  for (const auto& c : cases) EXPECT_EQ(IsKeyDeepEnoughToDelete(c.path), c.deep_enough) << c.path;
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
