/*
 * Registers and unregisters real helper modules that lie beside the test program, then looks in
 * both the machine hive and the user hive to see where the registration went. The fixture gives
 * each test a fresh key name and passes it to the helper DLL through an environment variable, so
 * the variable has to be set before the module is called. Helper executables are started rather
 * than loaded, and they report their switches through a log file named by a second variable. The
 * last two tests need no helper module and check the class server entries written straight to the
 * user's classes. Since several tests write under HKEY_LOCAL_MACHINE, the process needs the right
 * to do so.
 */
#include "package-handler/self_registration.h"

#include <windows.h>
#include <objbase.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <string>

#include "common/log_file.h"
#include "common/pending_operations.h"
#include "framework/reg_key.h"
#include "testing/test_support.h"

namespace {

using testing_support::ExecutableDir;
using testing_support::KeyExists;
using testing_support::ReadFileText;
using testing_support::TempDir;

std::string NewGuidText() {
  GUID guid;
  ::CoCreateGuid(&guid);
  // A GUID in braces takes 38 characters and its terminator one more, so 40 is enough.
  wchar_t text[40] = {};
  ::StringFromGUID2(guid, text, 40);
  std::string narrow;
  // Narrowing each character loses nothing: the text holds only hex digits, hyphens and braces.
  for (const wchar_t* c = text; *c; ++c) narrow += static_cast<char>(*c);
  return narrow;
}

std::string ModulePath(const char* name) { return ExecutableDir() + "\\" + name; }

// Each test registers a classes key of its own, named through the module's
// environment variable.
class SelfRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_name_ = "TarvikSelfRegTest." + NewGuidText();
    ::SetEnvironmentVariableA("TARVIK_TEST_MODULE_KEY", key_name_.c_str());
  }
  void TearDown() override {
    // Both hives are cleared whatever the test did, because a failed assertion can leave the key
    // in either one.
    fw::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\Classes\\" + key_name_);
    fw::RegKey::DeleteTree(HKEY_CURRENT_USER, "Software\\Classes\\" + key_name_);
    ::SetEnvironmentVariableA("TARVIK_TEST_MODULE_KEY", nullptr);
  }

  std::string classes_key() const { return "Software\\Classes\\" + key_name_; }

  std::string key_name_;
  TempDir temp_;
};

TEST_F(SelfRegistrationTest, MachineWideRootRegistersUnderMachineClasses) {
  const std::string module = ModulePath("tarvik_test_register.dll");
  ASSERT_TRUE(tarvik::RegisterModuleFile(module, HKEY_LOCAL_MACHINE, nullptr));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, classes_key()));
  // Each hive is probed by itself. A look through HKEY_CLASSES_ROOT would show a merged view and
  // could not tell the two apart.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, classes_key()));

  ASSERT_TRUE(tarvik::UnregisterModuleFile(module, HKEY_LOCAL_MACHINE, nullptr));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, classes_key()));
}

TEST_F(SelfRegistrationTest, UserRootRedirectsClassesToTheUser) {
  const std::string module = ModulePath("tarvik_test_register.dll");
  ASSERT_TRUE(tarvik::RegisterModuleFile(module, HKEY_CURRENT_USER, nullptr));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, classes_key()));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, classes_key()));

  // The mapping ends with the call: the process sees machine classes again.
  fw::RegKey probe;
  // If the redirection were still in force, this key would land in the user's hive and the
  // machine-wide check below would fail. TearDown removes it, as the unregistration below works on
  // the user's side.
  EXPECT_TRUE(SUCCEEDED(probe.Create(HKEY_CLASSES_ROOT, key_name_ + "\\After")));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, classes_key() + "\\After"));

  ASSERT_TRUE(tarvik::UnregisterModuleFile(module, HKEY_CURRENT_USER, nullptr));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, classes_key()));
}

TEST_F(SelfRegistrationTest, FailuresAreReported) {
  struct Case {
    const char* what;
    std::string path;
    HKEY root;
    HRESULT cause;
  };
  // The first three rows fail on the module or the arguments, the last two on the file itself: one
  // path is never created, the other holds plain text under a .dll name.
  const Case cases[] = {
      {"export fails", ModulePath("tarvik_test_register_fails.dll"), HKEY_LOCAL_MACHINE,
       SELFREG_E_CLASS},
      {"no export", ModulePath("tarvik_test_no_export.dll"), HKEY_LOCAL_MACHINE,
       HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
      {"no root", ModulePath("tarvik_test_register.dll"), nullptr, E_INVALIDARG},
      {"no file", temp_.Join("missing.dll"), HKEY_LOCAL_MACHINE,
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"not a module", temp_.WriteFile("text.dll", "not a module"), HKEY_LOCAL_MACHINE,
       HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)},
  };
  const std::string trace_path = temp_.Join("trace.txt");
  common::LogFile trace(trace_path);
  for (const Case& c : cases) {
    // A stale last error must not become the cause.
    ::SetLastError(ERROR_ACCESS_DENIED);
    HRESULT cause = S_OK;
    EXPECT_FALSE(tarvik::RegisterModuleFile(c.path, c.root, &trace, &cause)) << c.what;
    EXPECT_EQ(cause, c.cause) << c.what << std::hex << " 0x" << cause;
    // Reset, so that the cause left by the registration cannot pass for the one of the
    // unregistration.
    cause = S_OK;
    EXPECT_FALSE(tarvik::UnregisterModuleFile(c.path, c.root, nullptr, &cause)) << c.what;
    EXPECT_EQ(cause, c.cause) << c.what;
  }
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, classes_key()));
  // SELFREG_E_CLASS is 0x80040201, the cause of the first row. The log object is still open here,
  // so its lines must reach the file as they are written.
  EXPECT_NE(ReadFileText(trace_path).find("RegisterModuleFile failed for " +
                                          cases[0].path + ": 0x80040201\r\n"),
            std::string::npos);
}

TEST_F(SelfRegistrationTest, KindFollowsTheTextOfThePath) {
  // ".dll" in a directory name makes the module a DLL.
  const std::string dir = temp_.Join("Plugins.DLL");
  ASSERT_TRUE(::CreateDirectoryA(dir.c_str(), nullptr));
  // The file's own extension is .bin, so only the folder name can make this a DLL; its upper case
  // shows that the match ignores case.
  const std::string module = dir + "\\viewer.bin";
  ASSERT_TRUE(::CopyFileA(ModulePath("tarvik_test_register.dll").c_str(), module.c_str(), FALSE));
  EXPECT_TRUE(tarvik::RegisterModuleFile(module, HKEY_LOCAL_MACHINE, nullptr));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, classes_key()));

  // Neither ".dll" nor ".exe": success without loading anything.
  const std::string control = temp_.Join("control.ocx");
  // This module's registration fails whenever it is called, so the success expected below proves
  // that it was never called.
  ASSERT_TRUE(::CopyFileA(ModulePath("tarvik_test_register_fails.dll").c_str(), control.c_str(),
                          FALSE));
  EXPECT_TRUE(tarvik::RegisterModuleFile(control, HKEY_LOCAL_MACHINE, nullptr));
  EXPECT_TRUE(tarvik::UnregisterModuleFile(control, HKEY_CURRENT_USER, nullptr));
}

TEST_F(SelfRegistrationTest, ExecutablesGetTheirSwitch) {
  const std::string log = temp_.Join("args.txt");
  ::SetEnvironmentVariableA("TARVIK_TEST_ARGS_FILE", log.c_str());
  const std::string program = ModulePath("tarvik_test_record_args.exe");
  EXPECT_TRUE(tarvik::RegisterModuleFile(program, HKEY_LOCAL_MACHINE, nullptr));
  EXPECT_TRUE(tarvik::RegisterModuleFile(program, HKEY_CURRENT_USER, nullptr));
  // HKEY_CLASSES_ROOT counts as machine-wide: it gets the plain switch, and only HKEY_CURRENT_USER
  // gets the PerUser one.
  EXPECT_TRUE(tarvik::UnregisterModuleFile(program, HKEY_CLASSES_ROOT, nullptr));
  EXPECT_TRUE(tarvik::UnregisterModuleFile(program, HKEY_CURRENT_USER, nullptr));
  ::SetEnvironmentVariableA("TARVIK_TEST_ARGS_FILE", nullptr);
  // The order of the lines also shows that each call waits for its program to end before it
  // returns.
  EXPECT_EQ(ReadFileText(log),
            "-RegServer\n-RegServerPerUser\n-UnregServer\n-UnregServerPerUser\n");
}

// The module's directory is current only while it registers.
TEST_F(SelfRegistrationTest, CurrentDirectoryComesBack) {
  const std::string before = temp_.path();
  // The starting directory differs from the module's own, so a change that was not undone would
  // show. The test moves away at the end because Windows does not remove a directory that is
  // current in a process.
  ASSERT_TRUE(::SetCurrentDirectoryA(before.c_str()));
  ASSERT_TRUE(tarvik::RegisterModuleFile(ModulePath("tarvik_test_register.dll"),
                                         HKEY_LOCAL_MACHINE, nullptr));
  char current[MAX_PATH] = {};
  ::GetCurrentDirectoryA(MAX_PATH, current);
  // Compared in lower case, as Windows paths may come back with other capitals.
  EXPECT_EQ(common::ToLowerAscii(current), common::ToLowerAscii(before));
  ::SetCurrentDirectoryA(ExecutableDir().c_str());
}

// A program that fails or hangs does not register.
TEST_F(SelfRegistrationTest, ProgramsMustEndWellAndInTime) {
  const std::string program = ModulePath("tarvik_test_record_args.exe");
  // Without its file the program ends with exit code 1.
  ::SetEnvironmentVariableA("TARVIK_TEST_ARGS_FILE", nullptr);
  HRESULT cause = S_OK;
  EXPECT_FALSE(tarvik::RegisterModuleFile(program, HKEY_LOCAL_MACHINE, nullptr, &cause));
  EXPECT_EQ(cause, E_FAIL);

  ::SetEnvironmentVariableA("TARVIK_TEST_ARGS_FILE", temp_.Join("args.txt").c_str());
  ::SetEnvironmentVariableA("TARVIK_TEST_SLEEP_MS", "3000");
  // The program sleeps for 3000 ms against a limit of 200 ms, so the wait runs out first. Below,
  // the same call without the sleep succeeds, which rules out other reasons for the failure.
  EXPECT_EQ(tarvik::RunRegistrationProgram(program, "-RegServer", 200),
            HRESULT_FROM_WIN32(ERROR_TIMEOUT));
  ::SetEnvironmentVariableA("TARVIK_TEST_SLEEP_MS", nullptr);
  EXPECT_EQ(tarvik::RunRegistrationProgram(program, "-RegServer", 60000), S_OK);
  ::SetEnvironmentVariableA("TARVIK_TEST_ARGS_FILE", nullptr);
}

TEST(RegisterClassServerTest, EmptyClsidIsRefused) {
  TempDir temp;
  const std::string trace_path = temp.Join("trace.txt");
  fw::RegKey classes;
  // The parent key is made first so that the checks below can look inside it. With an empty class
  // id, a careless join of the path would write to this shared key itself.
  ASSERT_TRUE(SUCCEEDED(classes.Create(HKEY_CURRENT_USER, "Software\\Classes\\CLSID")));
  {
    // The inner scope closes the log before its text is compared as a whole.
    common::LogFile trace(trace_path);
    EXPECT_FALSE(tarvik::RegisterClassServer("", "C:\\Demo\\viewer.dll", HKEY_CURRENT_USER,
                                             &trace));
  }
  EXPECT_FALSE(classes.HasValue(""));
  fw::RegKey server;
  EXPECT_FALSE(SUCCEEDED(server.Open(classes.get(), "InprocServer32")));
  EXPECT_EQ(ReadFileText(trace_path),
            "registerclsid for C:\\Demo\\viewer.dll has no clsid: skipped.\r\n");
}

TEST(RegisterClassServerTest, WritesFileNameAndServerPath) {
  const std::string clsid = NewGuidText();
  const std::string key = "Software\\Classes\\CLSID\\" + clsid;
  struct Case {
    std::string path;
    std::string file_name;
  };
  const Case cases[] = {{"C:\\Program Files\\Demo\\viewer.dll", "viewer.dll"},
                        {"viewer.dll", "viewer.dll"}};
  // Both rows use the same class id, so the second round also shows that existing values are
  // overwritten.
  for (const Case& c : cases) {
    ASSERT_TRUE(tarvik::RegisterClassServer(clsid, c.path, HKEY_CURRENT_USER, nullptr));
    fw::RegKey class_key;
    ASSERT_TRUE(SUCCEEDED(class_key.Open(HKEY_CURRENT_USER, key)));
    std::string value;
    EXPECT_TRUE(SUCCEEDED(class_key.ReadString("", &value)));
    EXPECT_EQ(value, c.file_name);
    fw::RegKey server;
    ASSERT_TRUE(SUCCEEDED(server.Open(HKEY_CURRENT_USER, key + "\\InprocServer32")));
    EXPECT_TRUE(SUCCEEDED(server.ReadString("", &value)));
    EXPECT_EQ(value, c.path);
    // No threading model is written, so the value has to be absent and not merely empty.
    EXPECT_FALSE(SUCCEEDED(server.ReadString("ThreadingModel", &value)));
  }
  fw::RegKey::DeleteTree(HKEY_CURRENT_USER, key);
}

}  // namespace
