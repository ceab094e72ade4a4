/*
 * Expands path placeholders and environment variables in sample texts and compares the results
 * with values taken from a context, the system or the registry. The tables pin down the order of
 * replacement: the environment comes first, then each placeholder in a fixed sequence, so a value
 * may bring in a later placeholder but not an earlier one. Tests that depend on registry values or
 * on the platform family set them through scoped objects which undo the change when they go. These
 * objects act on shared state, so their order of destruction matters wherever several are alive
 * together.
 */
#include "common/path_variables.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/platform_family.h"
#include "framework/reg_key.h"
#include "testing/test_support.h"

namespace common {
namespace {

using testing_support::ExecutableDir;
using testing_support::TempDir;

const HKEY HKCU = HKEY_CURRENT_USER;
const HKEY HKLM = HKEY_LOCAL_MACHINE;
constexpr char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Takes the text by value because the expansion works in place; the caller's string stays as it
// was.
std::string Expanded(const PathVariableContext& context, std::string text) {
  ExpandPathVariables(context, &text);
  return text;
}

// A missing key, a missing value and an empty value all give "", which the callers treat alike as
// "not set". An empty `name` reads the key's default value.
std::string ReadString(HKEY root, const std::string& key, const std::string& name) {
  fw::RegKey reg;
  std::string value;
  if (SUCCEEDED(reg.Open(root, key))) (void)reg.ReadString(name, &value);
  return value;
}

// Sets one registry value (or, with nullopt, removes it) for the life of the
// object, then puts back what was there and removes the keys it created.
class ValueOverride {
 public:
  ValueOverride(HKEY root, const std::string& key, const std::string& name,
                std::optional<std::string> value)
      : root_(root), key_(key), name_(name) {
    // Visits each prefix of the key from the outside in: for "A\B\C" it probes "A", "A\B" and
    // "A\B\C". This must come before Create below, which makes the missing levels and would hide
    // which ones are new.
    for (size_t at = key.find('\\'); ; at = key.find('\\', at + 1)) {
      const std::string prefix = key.substr(0, at);
      fw::RegKey probe;
      if (FAILED(probe.Open(root, prefix))) created_.push_back(prefix);
      if (at == std::string::npos) break;
    }
    // In a key that does not exist there is no value to remove. The list is cleared because
    // nothing was created, so the destructor must not delete these keys.
    if (!value && !created_.empty()) {
      created_.clear();
      return;
    }
    fw::RegKey reg;
    // EXPECT is used since ASSERT contains a return statement that a constructor does not accept.
    EXPECT_TRUE(testing_support::HrOk(reg.Create(root, key, KEY_ALL_ACCESS)));
    // Saves the raw bytes together with their type, so that a REG_EXPAND_SZ value, for example, is
    // put back as such and not as a plain string.
    had_value_ = SUCCEEDED(reg.ReadBytes(name, kMaxSavedBytes, &data_, &type_));
    if (value) {
      EXPECT_TRUE(testing_support::HrOk(reg.WriteString(name, *value)));
    } else {
      reg.DeleteValue(name);
    }
  }

  // The value is handled before the keys, because the key must still be there to be opened.
  ~ValueOverride() {
    fw::RegKey reg;
    if (SUCCEEDED(reg.Open(root_, key_, KEY_ALL_ACCESS))) {
      if (had_value_) {
        reg.WriteBytes(name_, type_, data_.data(), static_cast<DWORD>(data_.size()));
      } else {
        reg.DeleteValue(name_);
      }
    }
    // Innermost first; a key that others filled in the meantime stays.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      fw::RegKey::DeleteKey(root_, *it);
    }
  }

  ValueOverride(const ValueOverride&) = delete;
  ValueOverride& operator=(const ValueOverride&) = delete;

 private:
  HKEY root_;
  std::string key_;
  std::string name_;
  // Keys missing at construction, outermost first; the destructor walks the list backwards.
  std::vector<std::string> created_;
  static constexpr DWORD kMaxSavedBytes = 65536;
  bool had_value_ = false;
  DWORD type_ = REG_SZ;
  std::string data_;
};

// Makes the process act as the given platform family until the end of the scope. Two of these must
// not be nested: the inner destructor drops the override altogether and does not return to the
// outer family.
class PlatformFamilyOverride {
 public:
  explicit PlatformFamilyOverride(PlatformFamily family) { SetPlatformFamilyForTesting(family); }
  ~PlatformFamilyOverride() { SetPlatformFamilyForTesting(std::nullopt); }
};

PathVariableContext Context(const std::string& app_dir, const std::string& user_dir = "",
                            const std::string& language_code = "") {
  PathVariableContext context;
  context.AppDir = app_dir;
  context.UserDir = user_dir;
  context.LanguageCode = language_code;
  return context;
}

// One row of the context table: `text` is expanded with `context`, and `what` names the row when
// the comparison fails.
struct ContextCase {
  const char* what;
  PathVariableContext context;
  const char* text;
  const char* expected;
};

TEST(ExpandPathVariables, ContextValues) {
  // The values are assigned by position, so reordering the fields of PathVariableContext would
  // silently shift them here.
  const PathVariableContext full{"C:\\Apps\\Tool\\", "Acme", "D:\\Users\\u\\", "E:\\Profile\\",
                                 "deu"};
  const ContextCase cases[] = {
      {"one backslash before the subfolder", full, "$APPDIR$\\bin", "C:\\Apps\\Tool\\bin"},
      {"only one backslash is trimmed", Context("C:\\A\\\\"), "$APPDIR$", "C:\\A\\"},
      {"every occurrence", full, "$APPDIR$;$APPDIR$", "C:\\Apps\\Tool;C:\\Apps\\Tool"},
      {"language extension", full, "x$LANGUAGE_EXTENSION$.nls", "x.deu.nls"},
      {"language extension without code", {}, "x$LANGUAGE_EXTENSION$.nls", "x.nls"},
      {"dotted language code", full, "res$DOT_LANGUAGECODE_DOT$dll", "res.deu.dll"},
      {"dotted language code without code", {}, "res$DOT_LANGUAGECODE_DOT$dll", "resdll"},
      {"language code", full, "$LANGUAGE_CODE$", "deu"},
      {"organization", full, "$ORGANIZATION$", "Acme"},
      {"user dir trimmed", full, "$USERDIR$", "D:\\Users\\u"},
      {"profile dir trimmed", full, "$PROFILEDIR$\\p", "E:\\Profile\\p"},
      {"home below the app dir", full, "$FERROHOMEDIR$", "C:\\Apps\\Tool\\Ferroview"},
      {"home adds the backslash", Context("C:\\A"), "$FERROHOMEDIR$", "C:\\A\\Ferroview"},
      {"home without app dir", {}, "$FERROHOMEDIR$", "Ferroview"},
      {"lower case stays", full, "$appdir$\\x", "$appdir$\\x"},
      {"unknown word stays", full, "$NOTAVARIABLE$\\$APPDIR", "$NOTAVARIABLE$\\$APPDIR"},
      {"surrounding dollars stay", full, "$$APPDIR$$", "$C:\\Apps\\Tool$"},
      {"later placeholder in a value is expanded",
       Context("$USERDIR$\\app", "D:\\u\\"), "$APPDIR$", "D:\\u\\app"},
      {"earlier placeholder in a value stays",
       Context("C:\\A", "$APPDIR$\\data"), "$USERDIR$", "$APPDIR$\\data"},
      {"a value holding its own placeholder is not expanded again",
       Context("x$APPDIR$"), "$APPDIR$", "x$APPDIR$"},
      {"language code holding an earlier placeholder",
       Context("", "", "$LANGUAGE_EXTENSION$"), "$LANGUAGE_CODE$", "$LANGUAGE_EXTENSION$"},
  };
  for (const ContextCase& c : cases) {
    EXPECT_EQ(Expanded(c.context, c.text), c.expected) << c.what;
  }
}

TEST(ExpandPathVariables, LongInputIsExpandedWhole) {
  const PathVariableContext context = Context(std::string(259, 'a'));
  std::string text;
  for (int i = 0; i < 100; ++i) text += "$APPDIR$\\";
  const std::string result = Expanded(context, text);
  // Each of the 100 placeholders turns into 259 letters, and its backslash makes that 260: 900
  // characters of input grow to 26000.
  EXPECT_EQ(result.size(), 100u * 260);
  EXPECT_EQ(result.find('$'), std::string::npos);
}

TEST(ExpandPathVariables, TextBeyondTheEnvironmentLimitKeepsItsVariables) {
  const PathVariableContext context = Context("C:\\A");
  // At these lengths the environment step leaves the text alone, so "%PATH%" survives, while the
  // context placeholder after it must still be replaced.
  for (const size_t length : {32000u, 32766u, 40000u, 64000u}) {
    SCOPED_TRACE(length);
    const std::string filler(length, 'x');
    EXPECT_EQ(Expanded(context, filler + "%PATH%$APPDIR$"), filler + "%PATH%C:\\A");
  }
  // Just below the limit the environment is still consulted (and the long
  // result is refused as any other).
  const std::string below(31980, 'x');
  EXPECT_EQ(Expanded(context, below + "%PATH%$APPDIR$"), below + "%PATH%C:\\A");
}

TEST(ExpandPathVariables, EnvironmentFirst) {
  // The variable's value holds a placeholder itself, which proves the order: had the placeholders
  // been replaced first, this "$USERNAME$" would have been left in the result.
  ASSERT_TRUE(::SetEnvironmentVariableA("PATHVAR_TEST_VALUE", "$USERNAME$-env"));
  ASSERT_TRUE(::SetEnvironmentVariableA("PATHVAR_TEST_LONG", std::string(600, 'l').c_str()));
  char user[MAX_PATH] = {};
  // Goes in as the capacity of the buffer and comes back as the length of the name with its
  // terminator.
  DWORD size = MAX_PATH;
  ASSERT_TRUE(::GetUserNameA(user, &size));
  const std::string name = user;
  const PathVariableContext context = Context("C:\\A");

  EXPECT_EQ(Expanded(context, "%PATHVAR_TEST_VALUE%\\$USERNAME$"),
            name + "-env\\" + name);
  // An unset variable keeps its percent signs and does not become empty.
  EXPECT_EQ(Expanded(context, "%PATHVAR_TEST_UNSET%\\$APPDIR$"), "%PATHVAR_TEST_UNSET%\\C:\\A");
  // A result too long for the expansion buffer is not cut: the text keeps
  // its variables.
  EXPECT_EQ(Expanded(context, "%PATHVAR_TEST_LONG%\\$APPDIR$"), "%PATHVAR_TEST_LONG%\\C:\\A");
  ::SetEnvironmentVariableA("PATHVAR_TEST_VALUE", nullptr);
  ::SetEnvironmentVariableA("PATHVAR_TEST_LONG", nullptr);
}

// Drops one trailing backslash at most, so that the expected values can add their own separator:
// "C:\Temp\" and "\x" make "C:\Temp\x".
std::string Trim(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

TEST(ExpandPathVariables, MachineValues) {
  char buffer[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryA(buffer, MAX_PATH), 0u);
  const std::string system = buffer;
  ASSERT_NE(::GetWindowsDirectoryA(buffer, MAX_PATH), 0u);
  const std::string windows = buffer;
  ASSERT_NE(::GetTempPathA(MAX_PATH, buffer), 0u);
  const std::string temp = buffer;
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, 0, buffer)));
  const std::string documents = buffer;
  const std::string program_files =
      ReadString(HKLM, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
  // ReadString gives "" when it finds nothing, and an empty expected value would make the
  // comparison below meaningless.
  ASSERT_FALSE(program_files.empty());

  TempDir dir;
  const std::string app_dir = dir.Join("Long Folder Name");
  // The folder must exist, because the short form of a path can only be asked for what is on disk.
  ASSERT_TRUE(::CreateDirectoryA(app_dir.c_str(), nullptr));
  ASSERT_NE(::GetShortPathNameA(app_dir.c_str(), buffer, MAX_PATH), 0u);
  const std::string app_short = buffer;
  // The trailing backslash is added on purpose: "$APPDIR_SHORTNAME$\bin" must still come out with
  // a single separator.
  const PathVariableContext context = Context(app_dir + "\\");

  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {"$SYSDIR$", system},
      {"$WINDRIVE$", windows.substr(0, windows.find(':') + 1)},
      {"$TEMPDIR$\\x", Trim(temp) + "\\x"},
      {"$RUNDLL32PATH$", Trim(system) + "\\rundll32.exe"},
      {"$PROGRAMFILES$", program_files},
      {"$MYDOCUMENTS$", documents},
      {"$APPDIR_SHORTNAME$\\bin", Trim(app_short) + "\\bin"},
      {"$DESKTOP$", ReadString(HKCU, kShellFolders, "Desktop")},
      {"$STARTMENU$", ReadString(HKCU, kShellFolders, "Start Menu")},
      {"$STARTMENU-PROGRAMS$", ReadString(HKCU, kShellFolders, "Programs")},
  };
  // Ties the drive comparison to a fixed value, so the test expects Windows to be installed on
  // drive C:.
  EXPECT_EQ(windows.substr(0, 2), "C:");
  for (const auto& c : cases) {
    EXPECT_EQ(Expanded(context, c.text), c.expected) << c.text;
  }

  // The short form of a folder that does not exist is unknown.
  EXPECT_EQ(Expanded(Context(dir.Join("missing")), "$APPDIR_SHORTNAME$"), "$APPDIR_SHORTNAME$");
  {
    // For this family rundll32.exe is looked for in the Windows directory and not in the system
    // directory. The block ends the override before anything else is expanded.
    PlatformFamilyOverride nine_x(PlatformFamily::kWindows9x);
    EXPECT_EQ(Expanded(context, "$RUNDLL32PATH$"), Trim(windows) + "\\rundll32.exe");
  }
}

// The keys of the default product, in search order.
std::vector<std::pair<HKEY, std::string>> DefaultProductKeys() {
  std::vector<std::pair<HKEY, std::string>> keys;
  // The version is the outer loop, so the ten entries run 9.00 user, 9.00 machine, 8.00 user and
  // so on.
  for (const char* version : {"9.00", "8.00", "7.11", "7.10", "7.00"}) {
    for (HKEY root : {HKCU, HKLM}) {
      keys.emplace_back(root, std::string("Software\\Corvane\\Netholm\\") + version + "\\Ferroview");
    }
  }
  return keys;
}

std::string Key(const char* version) {
  return std::string("Software\\Corvane\\Netholm\\") + version + "\\Ferroview";
}

TEST(ExpandPathVariables, WithoutDefaultProduct) {
  for (const auto& [root, key] : DefaultProductKeys()) {
    fw::RegKey probe;
    // A product that is really installed would supply its own directories, so the test stops here
    // instead of comparing against them.
    ASSERT_TRUE(FAILED(probe.Open(root, key))) << key << " exists on this machine";
  }
  const PathVariableContext context = Context("C:\\Thin\\");
  // The three placeholders differ when no product is found: the home directory stays as text, the
  // user directory becomes empty, and the fat-or-thin one falls back to the application directory
  // without its trailing backslash.
  EXPECT_EQ(Expanded(context, "$FATHOMEDIR$\\x"), "$FATHOMEDIR$\\x");
  EXPECT_EQ(Expanded(context, "[$FATUSERDIR$]"), "[]");
  EXPECT_EQ(Expanded(context, "$FATORTHINHOMEDIR$\\x"), "C:\\Thin\\x");
}

// A value to place in one product key. `value` is a std::string because one row builds a text of
// 303 characters.
struct DefaultProductValue {
  HKEY root;
  const char* version;
  const char* name;
  std::string value;
};

struct DefaultProductCase {
  const char* what;
  std::vector<DefaultProductValue> values;
  const char* text;
  const char* expected;
};

TEST(ExpandPathVariables, DefaultProductSearch) {
  const PathVariableContext context = Context("C:\\Thin\\");
  // In the first row the user's 9.00 entry is empty and is skipped, the machine's 9.00 entry is
  // taken and trimmed to "C:\Machine9", and the user's 8.00 entry is not reached.
  const DefaultProductCase cases[] = {
      {"newest version first, then the user before the machine, empty values skipped",
       {{HKCU, "9.00", "HomeDir", ""},
        {HKLM, "9.00", "HomeDir", "C:\\Machine9\\"},
        {HKCU, "8.00", "HomeDir", "C:\\User8"}},
       "$FATHOMEDIR$|$FATORTHINHOMEDIR$", "C:\\Machine9|C:\\Machine9"},
      {"the user's key before the machine's of the same version",
       {{HKLM, "8.00", "HomeDir", "C:\\M8"}, {HKCU, "8.00", "HomeDir", "C:\\U8"}},
       "$FATHOMEDIR$", "C:\\U8"},
      {"user dir from the oldest machine key",
       {{HKLM, "7.00", "UserDir", "C:\\Old\\"}, {HKCU, "7.10", "HomeDir", "C:\\H"}},
       "$FATUSERDIR$|$FATHOMEDIR$", "C:\\Old|C:\\H"},
      {"a value too long to read is passed over",
       {{HKCU, "9.00", "HomeDir", "C:\\" + std::string(300, 'x')}, {HKCU, "7.11", "HomeDir", "C:\\H"}},
       "$FATHOMEDIR$", "C:\\H"},
      {"a home holding a later placeholder",
       {{HKCU, "7.10", "HomeDir", "$APPDIR$\\home"}},
       "$FATHOMEDIR$|$FATORTHINHOMEDIR$", "C:\\Thin\\home|C:\\Thin\\home"},
      {"a home holding the fat-or-thin placeholder is expanded once",
       {{HKCU, "8.00", "HomeDir", "C:\\H\\$FATORTHINHOMEDIR$"}},
       "$FATORTHINHOMEDIR$", "C:\\H\\$FATORTHINHOMEDIR$"},
  };
  for (const DefaultProductCase& c : cases) {
    // Held by pointer because a ValueOverride can be neither copied nor moved. When two rows lie
    // under one root, the first override also creates the shared parent keys, so it must be undone
    // last, when they are empty again.
    std::vector<std::unique_ptr<ValueOverride>> overrides;
    for (const DefaultProductValue& v : c.values) {
      overrides.push_back(std::make_unique<ValueOverride>(v.root, Key(v.version), v.name, v.value));
    }
    EXPECT_EQ(Expanded(context, c.text), c.expected) << c.what;
    // Last made, first undone: each restores the keys it created.
    while (!overrides.empty()) overrides.pop_back();
  }
  // Runs after the whole table to show that the overrides removed the keys they had made.
  for (const auto& [root, key] : DefaultProductKeys()) {
    fw::RegKey probe;
    EXPECT_TRUE(FAILED(probe.Open(root, key))) << key << " left behind";
  }
}

TEST(ExpandPathVariables, WexlorPath) {
  const std::string key =
      std::string("Software\\Classes\\CLSID\\") + kRemoteObjectClsid + "\\InprocServer32";
  const bool registered =
      !ReadString(HKCU, key, "").empty() || !ReadString(HKLM, key, "").empty();
  std::optional<ValueOverride> stand_in;
  std::string server = ReadString(HKCU, key, "");
  // The user's registration takes precedence over the machine's.
  if (server.empty()) server = ReadString(HKLM, key, "");
  if (!registered) {
    // Without a registration the placeholder stays as text.
    EXPECT_EQ(Expanded({}, "$WEXLORPATH$"), "$WEXLORPATH$");
    // A stand-in registration only when the runtime is not registered, so
    // nothing that creates its objects can load the stand-in.
    server = ExecutableDir() + "\\common_paths_test.exe";
    stand_in.emplace(HKCU, key, "", server);
  }
  char short_path[MAX_PATH] = {};
  ASSERT_NE(::GetShortPathNameA(server.c_str(), short_path, MAX_PATH), 0u);
  // The quotes and the text after the placeholder pass through unchanged, and the server path is
  // put in as its short form.
  EXPECT_EQ(Expanded({}, "\"$WEXLORPATH$\",Launch"), std::string("\"") + short_path + "\",Launch");
}

TEST(ExpandPathVariables, ShellFolders) {
  TempDir dir;
  const std::string user_desktop = ReadString(HKCU, kShellFolders, "Desktop");
  const std::string user_programs = ReadString(HKCU, kShellFolders, "Programs");
  ASSERT_FALSE(user_desktop.empty());
  {
    // One common value is removed and the other set to an empty string; both must lead to the
    // current user's folder.
    ValueOverride common_desktop(HKLM, kShellFolders, "Common Desktop", std::nullopt);
    ValueOverride common_programs(HKLM, kShellFolders, "Common Programs", "");
    EXPECT_EQ(Expanded({}, "$ALLUSER-DESKTOP$"), user_desktop);
    EXPECT_EQ(Expanded({}, "$ALLUSER-STARTMENU-PROGRAMS$"), user_programs);
  }
  {
    ValueOverride common_desktop(HKLM, kShellFolders, "Common Desktop", dir.Join("Desk"));
    // The trailing backslash is kept in the result: shell folders are not trimmed in the way
    // "$APPDIR$" is.
    ValueOverride common_menu(HKLM, kShellFolders, "Common Start Menu", dir.Join("Menu\\"));
    EXPECT_EQ(Expanded({}, "$ALLUSER-DESKTOP$|$ALLUSER-STARTMENU$"),
              dir.Join("Desk") + "|" + dir.Join("Menu\\"));
  }
  {
    PlatformFamilyOverride nine_x(PlatformFamily::kWindows9x);
    // On this family the common folder is read from the user's root, so the override goes there
    // and not under HKEY_LOCAL_MACHINE.
    ValueOverride user_common(HKCU, kShellFolders, "Common Desktop", dir.Join("UserCommon"));
    EXPECT_EQ(Expanded({}, "$ALLUSER-DESKTOP$"), dir.Join("UserCommon"));
  }
}

TEST(ExpandPathVariables, ApplicationDataFolders) {
  TempDir dir;
  char windows[MAX_PATH] = {};
  ASSERT_NE(::GetWindowsDirectoryA(windows, MAX_PATH), 0u);
  // The first two characters, such as "C:", are the last resort that the final block expects.
  const std::string drive(windows, 2);
  {
    ValueOverride user(HKCU, kShellFolders, "AppData", dir.Join("User AppData"));
    ValueOverride common(HKLM, kShellFolders, "Common AppData", dir.Join("Common AppData"));
    EXPECT_EQ(Expanded({}, "$USERWINAPPDATA$|$ALLUSERWINAPPDATA$"),
              dir.Join("User AppData") + "|" + dir.Join("Common AppData"));
    // Takes effect from here to the end of the block. The same registry values now give the user's
    // folder for the all-users placeholder as well.
    PlatformFamilyOverride nine_x(PlatformFamily::kWindows9x);
    EXPECT_EQ(Expanded({}, "$ALLUSERWINAPPDATA$"), dir.Join("User AppData"));
  }
  {
    // Without "Common AppData" the folder is made beside the all-users start menu.
    ValueOverride common(HKLM, kShellFolders, "Common AppData", std::nullopt);
    ValueOverride menu(HKLM, kShellFolders, "Common Start Menu", dir.Join("Start Menu"));
    // The last part of the start menu path is exchanged: "Start Menu" becomes "Application Data"
    // in the same parent folder.
    const std::string beside = dir.Join("Application Data");
    EXPECT_EQ(Expanded({}, "$ALLUSERWINAPPDATA$"), beside);
    // Nothing in the test makes this folder, so its presence shows that the expansion created it.
    EXPECT_TRUE(testing_support::FileExists(beside));
  }
  {
    ValueOverride user(HKCU, kShellFolders, "AppData", std::nullopt);
    ValueOverride common(HKLM, kShellFolders, "Common AppData", "");
    // The parent "missing" does not exist, so no folder can be made beside this start menu. Both
    // placeholders then fall back to the Windows drive.
    ValueOverride menu(HKLM, kShellFolders, "Common Start Menu", dir.Join("missing\\Start Menu"));
    EXPECT_EQ(Expanded({}, "$USERWINAPPDATA$|$ALLUSERWINAPPDATA$"), drive + "|" + drive);
  }
}

}  // namespace
}  // namespace common
