/*
 * Applies directives to the real registry, file system and shell links, then reads back both the
 * effect and the record left for the product. Each test writes a manifest section as text, passes
 * it with the fixture's context to a directive function and compares what it finds afterwards. The
 * records get as much attention as the effects, because removal acts on them: a record too many
 * could delete something the user owns. Tests change the context freely, since the fixture is
 * built anew for each one.
 */
#include "package-handler/directives.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>

#include "common/file_types.h"
#include "common/install_records.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/reg_key.h"
#include "package-handler/tests/unpack_fixture.h"

namespace {

using testing_support::FileExists;
using testing_support::ScratchKey;
using testing_support::TempDir;
using unpack_test::StringOrMissing;

// Holds a context that installs for the current user, with a temporary folder as $APPDIR$ and a
// scratch product to take the records.
class DirectivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.paths.AppDir = temp_.path();
    context_.product_key = product_.name();
    context_.deployment_session_id = "session-1";
    context_.install_root = HKEY_CURRENT_USER;
    // File types land in the user's own Software\Classes, so the name carries the product's name
    // to keep it apart from registered types.
    classes_name_ = "TarvikDirectiveTest." + product_.name();
  }
  void TearDown() override {
    // The type and its extension (the same name with a dot) are separate keys beside each other,
    // so both trees have to go. Tests that registered no type pass through here as well.
    for (const std::string& name : {classes_name_, "." + classes_name_}) {
      fw::RegKey::DeleteTree(HKEY_CURRENT_USER, "Software\\Classes\\" + name);
    }
  }

  // `keys` as section [S] of a manifest.
  static tarvik::PrivateProfile Section(const std::string& keys) {
    // The section name is fixed, so the directives in these tests are called with "S".
    return tarvik::PrivateProfile("[S]\r\n" + keys);
  }
  std::string Record(const std::string& key_path, const std::string& name,
                     HKEY root = HKEY_CURRENT_USER) const {
    // A value that is absent reads as "<missing>", which keeps it distinct from a record that
    // exists with empty data.
    return StringOrMissing(root, key_path, name);
  }

  TempDir temp_;
  ScratchKey scratch_;
  // Built from `scratch_`, so it must stay declared after it.
  unpack_test::ScratchProduct product_{scratch_};
  tarvik::DirectiveContext context_;
  std::string classes_name_;
};

TEST_F(DirectivesTest, RegistryValuesAndTheirRecords) {
  const std::string key = scratch_.path();
  const std::string records = common::RegistryEntriesKeyPath(product_.name());
  struct Case {
    std::string keys;
    std::string value_name;
    std::string record_name;  // "" : no record expected
    std::string record_data;
  };
  // A record's name is the root as the manifest spelled it, the key and the value name; HKCU and
  // HKEY_CURRENT_USER therefore give different records. `uninstall=1` adds an asterisk and
  // `uninstall=0` suppresses the record. The data is the value's text after expansion, so the
  // DWORD row records "42abc" and not 42.
  const Case cases[] = {
      {"regroot=HKCU\r\nkey=" + key + "\r\nname=Str\r\nvalue=$APPDIR$\\data\r\n", "Str",
       "HKCU\\" + key + "\\Str", temp_.path() + "\\data"},
      {"regroot=HKAR\r\nkey=" + key + "\r\nname=Rec\r\nvalue=x\r\nuninstall=1\r\n", "Rec",
       "HKAR\\" + key + "\\Rec*", "x"},
      {"regroot=HKCU\r\nkey=" + key + "\r\nname=Never\r\nvalue=x\r\nuninstall=0\r\n", "Never", "",
       ""},
      {"regroot=HKEY_CURRENT_USER\r\nkey=" + key + "\r\nname=Num\r\nvalue=42abc\r\nvaluetype=1\r\n",
       "Num", "HKEY_CURRENT_USER\\" + key + "\\Num", "42abc"},
  };
  for (const Case& c : cases) {
    tarvik::ApplyRegistryDirective(context_, "S", Section(c.keys));
    EXPECT_EQ(Record(records, c.record_name), c.record_name.empty() ? "<missing>" : c.record_data)
        << c.keys;
  }
  EXPECT_EQ(Record(key, "Str"), temp_.path() + "\\data");
  EXPECT_EQ(Record(key, "Never"), "x");
  // Stays open for the rest of the test: the Zero value further down is read through it too.
  fw::RegKey values;
  ASSERT_TRUE(SUCCEEDED(values.Open(HKEY_CURRENT_USER, key)));
  DWORD number = 0;
  EXPECT_TRUE(SUCCEEDED(values.ReadDword("Num", &number)));
  // Conversion stops at the first character that is no digit, so "42abc" is stored as 42.
  EXPECT_EQ(number, 42u);

  // ReplaceType 5 keeps an existing value and writes no record.
  tarvik::ApplyRegistryDirective(
      context_, "S",
      Section("regroot=HKCU\r\nkey=" + key + "\r\nname=Str\r\nvalue=new\r\nReplaceType=5\r\n"
              "uninstall=1\r\n"));
  EXPECT_EQ(Record(key, "Str"), temp_.path() + "\\data");
  // With `uninstall=1` the name would end in an asterisk, so that is the one to look for; the
  // record without it is still there from the first row.
  EXPECT_EQ(Record(records, "HKCU\\" + key + "\\Str*"), "<missing>");
  // Also when the existing value is longer than a profile value.
  const std::string long_value(600, 'L');
  fw::RegKey writer;
  ASSERT_TRUE(SUCCEEDED(writer.Create(HKEY_CURRENT_USER, key)));
  ASSERT_TRUE(SUCCEEDED(writer.WriteString("Long", long_value, false)));
  tarvik::ApplyRegistryDirective(
      context_, "S",
      Section("regroot=HKCU\r\nkey=" + key + "\r\nname=Long\r\nvalue=short\r\nReplaceType=5\r\n"));
  EXPECT_EQ(Record(key, "Long"), long_value);
  EXPECT_EQ(Record(records, "HKCU\\" + key + "\\Long"), "<missing>");
  // An empty DWORD is 0; a lower-case root name is unknown.
  tarvik::ApplyRegistryDirective(
      context_, "S", Section("regroot=HKCU\r\nkey=" + key + "\r\nname=Zero\r\nvaluetype=1\r\n"));
  EXPECT_TRUE(SUCCEEDED(values.ReadDword("Zero", &number)));
  EXPECT_EQ(number, 0u);
  tarvik::ApplyRegistryDirective(context_, "S",
                                 Section("regroot=hkcu\r\nkey=" + key + "\r\nname=Lower\r\nvalue=1\r\n"));
  EXPECT_EQ(Record(key, "Lower"), "<missing>");
}

// Removal takes a recorded folder, with all it holds: only a folder that the
// directive made is recorded.
TEST_F(DirectivesTest, DirectoriesAreRecordedOnlyWhenCreated) {
  // Records follow the install root, so this test writes below HKEY_LOCAL_MACHINE and needs the
  // rights for that.
  context_.install_root = HKEY_LOCAL_MACHINE;
  const std::string records = common::DirectoriesKeyPath(product_.name());
  tarvik::ApplyDirectoryDirective(context_, "S", Section("createdirectory=$APPDIR$\\made\r\n"));
  EXPECT_TRUE(FileExists(temp_.Join("made")));
  // Empty data means that the record exists. Its name is the folder followed by "\*".
  EXPECT_EQ(Record(records, temp_.Join("made") + "\\*", HKEY_LOCAL_MACHINE), "");

  // The user's folder, and a folder whose parent is missing.
  temp_.WriteFile("users\\keep.txt", "mine");
  // Neither folder can be made: the first exists already, and the second would need its parent
  // created first.
  for (const std::string& folder : {temp_.Join("users"), temp_.Join("no\\parent")}) {
    const std::string keys = "createdirectory=" + folder + "\r\n";
    tarvik::ApplyDirectoryDirective(context_, "S", Section(keys));
    // Repeated with other settings. The checks below cover both roots and the name with and
    // without "\*", so a record in any of these four places fails the test.
    tarvik::ApplyDirectoryDirective(context_, "S", Section(keys + "ForWho=1\r\nuninstall=2\r\n"));
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      EXPECT_EQ(Record(records, folder + "\\*", root), "<missing>") << folder;
      EXPECT_EQ(Record(records, folder, root), "<missing>") << folder;
    }
  }
  // The missing parent was not created on the way.
  EXPECT_FALSE(FileExists(temp_.Join("no")));
}

// Directory and link paths are destinations too: relative, climbing or
// unexpanded ones make nothing and record nothing.
TEST_F(DirectivesTest, DirectoriesAndShortcutsOnlyAtAbsolutePaths) {
  // One level below the temporary folder, so that "$APPDIR$\..\made" would still land inside it,
  // where the test can look.
  context_.paths.AppDir = temp_.Join("app");
  ASSERT_TRUE(::CreateDirectoryA(context_.paths.AppDir.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryA(temp_.Join("cwd").c_str(), nullptr));
  char previous[MAX_PATH] = {};
  ::GetCurrentDirectoryA(MAX_PATH, previous);
  // A relative path would be created here. The current directory belongs to the whole process, so
  // the loop uses no ASSERT, which could return before the previous one is restored.
  ASSERT_TRUE(::SetCurrentDirectoryA(temp_.Join("cwd").c_str()));
  for (const char* path : {"made", "$APPDIR$\\..\\made", "$APPDIR$\\.\\made", "$NOSUCHNAME$\\made",
                           "\\\\?\\$APPDIR$\\made"}) {
    tarvik::ApplyDirectoryDirective(context_, "S", Section(std::string("createdirectory=") + path + "\r\n"));
    tarvik::ApplyShortcutDirective(
        context_, "S", Section(std::string("createshortcut=") + path + ".lnk\r\nTarget=C:\\x.exe\r\n"));
  }
  ::SetCurrentDirectoryA(previous);
  // The places where a wrongly accepted path would show up: the current directory for the relative
  // one, a folder literally named $NOSUCHNAME$ below it, the application folder for the dot and
  // prefix forms, and the temporary folder itself for the climbing one.
  for (const char* folder : {"cwd", "cwd\\$NOSUCHNAME$", "app", ""}) {
    EXPECT_FALSE(FileExists(temp_.Join(folder) + "\\made")) << folder;
    EXPECT_FALSE(FileExists(temp_.Join(folder) + "\\made.lnk")) << folder;
  }
  // Checks the keys and not single values: a refused directive does not even create the key for
  // its records.
  EXPECT_FALSE(testing_support::KeyExists(HKEY_CURRENT_USER, common::DirectoriesKeyPath(product_.name())));
  EXPECT_FALSE(testing_support::KeyExists(HKEY_CURRENT_USER, common::FilesKeyPath(product_.name())));
}

struct LinkState {
  std::string path, arguments, working_directory, description;
  WORD hotkey = 0;
  int show = 0;
};

// Loads the link from disk into a new object, so the result shows what was saved. The calling
// thread must have COM initialized. The checks are EXPECTs because ASSERT works only in functions
// that return void.
LinkState ReadLink(const std::string& file) {
  LinkState state;
  fw::ComPtr<IShellLinkA> link;
  fw::ComPtr<IPersistFile> persist;
  EXPECT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkA, link.put_void())));
  EXPECT_TRUE(SUCCEEDED(link.Query(&persist)));
  EXPECT_TRUE(SUCCEEDED(persist->Load(fw::Widen(file).c_str(), STGM_READ)));
  char text[1024] = {};
  // The raw path is the text as stored, with any environment variables left unexpanded.
  link->GetPath(text, sizeof(text), nullptr, SLGP_RAWPATH);
  state.path = text;
  // The same buffer serves each call, so its text is copied to `state` before the next one
  // overwrites it.
  link->GetArguments(text, sizeof(text));
  state.arguments = text;
  link->GetWorkingDirectory(text, sizeof(text));
  state.working_directory = text;
  link->GetDescription(text, sizeof(text));
  state.description = text;
  link->GetHotkey(&state.hotkey);
  link->GetShowCmd(&state.show);
  return state;
}

TEST_F(DirectivesTest, ShortcutsAreRealLinksThatKeepTheirUserSettings) {
  const std::string link = temp_.Join("Demo.lnk");
  const std::string target = temp_.WriteFile("viewer.exe", "MZ");
  tarvik::ApplyShortcutDirective(
      context_, "S",
      Section("createshortcut=$APPDIR$\\Demo.lnk\r\nTarget=$APPDIR$\\viewer.exe\r\n"
              "Parameters=-open\r\nDescription=Demo viewer\r\n"));
  LinkState state = ReadLink(link);
  EXPECT_EQ(state.arguments, "-open");
  EXPECT_EQ(state.description, "Demo viewer");
  EXPECT_EQ(state.path, target);
  // A link is recorded among the product's files, under its full path and with empty data.
  EXPECT_EQ(Record(common::FilesKeyPath(product_.name()), link), "");

  {  // The user changes the working directory, hot key and show command.
    fw::ComPtr<IShellLinkA> edit;
    fw::ComPtr<IPersistFile> persist;
    ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IShellLinkA, edit.put_void())));
    ASSERT_TRUE(SUCCEEDED(edit.Query(&persist)));
    // Loading first keeps the target, arguments and description, so that saving changes only the
    // three settings below.
    ASSERT_TRUE(SUCCEEDED(persist->Load(fw::Widen(link).c_str(), STGM_READ)));
    edit->SetWorkingDirectory(temp_.path().c_str());
    // The key is in the low byte and the modifiers in the high one: 'D' is 0x44 and Ctrl+Alt is 6,
    // which gives 0x0644.
    edit->SetHotkey(MAKEWORD('D', HOTKEYF_CONTROL | HOTKEYF_ALT));
    edit->SetShowCmd(SW_SHOWMAXIMIZED);
    ASSERT_TRUE(SUCCEEDED(persist->Save(fw::Widen(link).c_str(), TRUE)));
  }
  // NOTE: Wine's links do not keep a show command across Save and Load, so
  // the test compares with what the link held before it was re-saved.
  const int show_before = ReadLink(link).show;
  // Re-saved through the runtime's launcher.
  tarvik::ApplyShortcutDirective(
      context_, "S",
      Section("createshortcut=$APPDIR$\\Demo.lnk\r\nTarget=$APPDIR$\\viewer.exe\r\nVOXLEnable=1\r\n"));
  state = ReadLink(link);
  // The second section names none of these three settings, so they can only have come from the
  // link that was already there.
  EXPECT_EQ(state.working_directory, temp_.path());
  EXPECT_EQ(state.hotkey, MAKEWORD('D', HOTKEYF_CONTROL | HOTKEYF_ALT));
  EXPECT_EQ(state.show, show_before);
  // The link now starts rundll32, and the real target has moved into the arguments. The expected
  // paths are expanded from the same context, so they fit whatever machine runs the test.
  std::string rundll32 = "$RUNDLL32PATH$";
  common::ExpandPathVariables(context_.paths, &rundll32);
  EXPECT_EQ(state.path, rundll32);
  std::string wexlor = "$WEXLORPATH$";
  common::ExpandPathVariables(context_.paths, &wexlor);
  // The second section has no Parameters, so the text ends with the space after -PARAM; the
  // earlier "-open" is not carried over.
  EXPECT_EQ(state.arguments, wexlor + ",LaunchShortcut -DSID session-1 -PK " + product_.name() +
                                 " -TARGET " + target + " -PARAM ");
}

TEST_F(DirectivesTest, FileTypesAndActiveDocuments) {
  const std::string classes = "Software\\Classes\\";
  const std::string type = classes_name_;
  const std::string extension = "." + classes_name_;
  struct Case {
    std::string argument;
    std::string command;
  };
  // Without an ArgumentParam the command passes the document as %1; a given argument takes its
  // place. Two spaces precede either one. The second pass registers the same type again and must
  // replace the first command.
  for (const Case& c : {Case{"", "$APPDIR$\\viewer.exe  %1"}, Case{"/open", "$APPDIR$\\viewer.exe  /open"}}) {
    tarvik::ApplyFileTypeDirective(
        context_, "S",
        Section("RegisterFileType=" + type + "\r\nDescription=Demo document\r\nExtension=" +
                extension + "\r\nIconPath=$APPDIR$\\icons.dll\r\nIconIndex=2\r\n"
                "Application=$APPDIR$\\viewer.exe\r\nArgumentParam=" + c.argument + "\r\n"));
    std::string command = c.command;
    common::ExpandPathVariables(context_.paths, &command);
    EXPECT_EQ(Record(classes + type + "\\shell\\open\\command", ""), command);
  }
  EXPECT_EQ(Record(classes + extension, ""), type);
  EXPECT_EQ(Record(classes + type, ""), "Demo document");
  EXPECT_EQ(Record(classes + type + "\\shell", ""), "open");
  EXPECT_EQ(Record(classes + type + "\\DefaultIcon", ""), temp_.Join("icons.dll") + ",2");
  // The type is the record's name and the extension its data, so one record identifies both keys.
  EXPECT_EQ(Record(common::FileTypesKeyPath(product_.name()), type), extension);

  // Applied to the type registered above, whose key receives the EditFlags value.
  tarvik::ApplyActiveDocumentDirective(context_, "S",
                                       Section("RegisterActiveDocument=" + type + "\r\n"));
  fw::RegKey key;
  ASSERT_TRUE(SUCCEEDED(key.Open(HKEY_CURRENT_USER, classes + type)));
  std::string flags;
  DWORD value_type = 0;
  ASSERT_TRUE(SUCCEEDED(key.ReadBytes("EditFlags", 8, &flags, &value_type)));
  EXPECT_EQ(value_type, static_cast<DWORD>(REG_BINARY));
  // The explicit length is needed because the bytes contain zeros: without it the string would end
  // at the first one and be empty.
  EXPECT_EQ(flags, std::string("\0\0\1\0", 4));
}

// Without an extension the association would land on Software\Classes itself.
TEST_F(DirectivesTest, FileTypeWithoutExtensionIsRefused) {
  const std::string trace_path = temp_.Join("trace.txt");
  common::LogFile trace(trace_path);
  // The context outlives `trace`, so nothing may log through it once the test body has ended.
  context_.log = &trace;
  // The user may already have a default value here, so the test compares before and after instead
  // of expecting none.
  const std::string classes_default = Record("Software\\Classes", "");
  tarvik::ApplyFileTypeDirective(
      context_, "S",
      Section("RegisterFileType=" + classes_name_ + "\r\nApplication=$APPDIR$\\viewer.exe\r\n"));
  EXPECT_EQ(Record("Software\\Classes", ""), classes_default);
  EXPECT_EQ(Record("Software\\Classes\\" + classes_name_, ""), "<missing>");
  EXPECT_EQ(Record(common::FileTypesKeyPath(product_.name()), classes_name_), "<missing>");
  // Read while the log object is still alive, so the line has to reach the file without waiting
  // for its destructor. Comparing the whole text also shows that nothing else was traced.
  EXPECT_EQ(testing_support::ReadFileText(trace_path),
            "RegisterFileType " + classes_name_ + " in section S has no Extension: skipped.\r\n");
}

// DWORD text is unsigned 32-bit; negative numbers are their two's complement.
TEST_F(DirectivesTest, DwordValuesKeepAll32Bits) {
  const std::string key = scratch_.path();
  // The values around 2^31 catch a signed conversion, which would clamp 2147483648 to 0x7FFFFFFF.
  // Negative text wraps: -1 gives the same bits as 4294967295, and -2147483648 the same as
  // 2147483648. Neighbouring rows differ in value, so a write that did not happen shows up as the
  // number of the row before.
  const struct {
    const char* text;
    DWORD value;
  } cases[] = {{"4294967295", 0xFFFFFFFFu}, {"2147483648", 0x80000000u}, {"2147483647", 0x7FFFFFFFu},
               {"-1", 0xFFFFFFFFu},         {"-2147483648", 0x80000000u}, {"7", 7u}};
  fw::RegKey values;
  for (const auto& c : cases) {
    // All rows write the same value N, each replacing the last.
    tarvik::ApplyRegistryDirective(context_, "S",
                                   Section("regroot=HKCU\r\nkey=" + key + "\r\nname=N\r\nvalue=" +
                                           c.text + "\r\nvaluetype=1\r\n"));
    ASSERT_TRUE(SUCCEEDED(values.Open(HKEY_CURRENT_USER, key)));
    DWORD number = 0;
    EXPECT_TRUE(SUCCEEDED(values.ReadDword("N", &number))) << c.text;
    EXPECT_EQ(number, c.value) << c.text;
  }
}

}  // namespace
