// The launch commands through Wine's real rundll32 and the registered
// Wexlor.dll, with run_marker.exe as the program they start.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-runtime/commands/launch_control.h"
#include "client-runtime/commands/launch_inf_section.h"
#include "common/install_records.h"
#include "common/path_variables.h"
#include "common/registry_paths.h"
#include "common/shell_link.h"
#include "framework/bstr.h"
#include "framework/reg_key.h"
#include "framework/unique_resource.h"
#include "package-handler/format/tests/package_builder.h"
#include "testing/test_support.h"

namespace wexlor {
namespace {

using testing_support::HrOk;
using testing_support::TempDir;
using testing_support::WriteText;

constexpr char kProduct[] = "Launch Test Product";
// Limit for one started command, 90 seconds, so a hanging process fails its test instead of
// blocking the run.
constexpr DWORD kCommandLimitMs = 90000;

fw::UniqueBstr Bstr(const std::string& text) { return fw::ToBstr(text); }

std::string SystemFile(const char* name) {
  char system[MAX_PATH] = {};
  ::GetSystemDirectoryA(system, MAX_PATH);
  return std::string(system) + "\\" + name;
}

std::string RunMarkerPath() { return testing_support::ExecutableDir() + "\\run_marker.exe"; }

std::string NginxRoot() { return std::string(NGINX_FOLDER) + "\\root"; }

// The port file may end in a line break, which would corrupt the address built from it.
std::string ReadPort() {
  std::string port = testing_support::ReadFileText(std::string(NGINX_FOLDER) + "\\port");
  while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
  return port;
}

// Runs `command_line` and answers OK to every message box of its process
// captioned `caption`, keeping their texts; true when it ended in time.
bool RunAnsweringBoxes(const std::string& application, const std::string& command_line, const std::string& caption,
                       std::vector<std::string>* texts) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // CreateProcessA takes the command line as a writable buffer, so a copy is passed.
  std::string line = command_line;
  if (!::CreateProcessA(application.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return false;
  }
  // The window callback is a plain function pointer and cannot capture, so its inputs travel
  // through the LPARAM as one struct.
  struct Search {
    DWORD process_id;
    const std::string* caption;
    std::vector<std::string>* texts;
  } search{process.dwProcessId, &caption, texts};
  const ULONGLONG deadline = ::GetTickCount64() + kCommandLimitMs;
  bool ended = false;
  while (!ended && ::GetTickCount64() < deadline) {
    // The wait doubles as the pause between window scans: up to 100 ms for the process to end,
    // then one pass over the top-level windows.
    ended = ::WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0;
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
          const auto& s = *reinterpret_cast<Search*>(context);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(window, &owner);
          char text[512] = {};
          // A window without a title makes GetWindowTextA return 0 and is skipped, so an empty
          // `caption` matches no box.
          if (owner != s.process_id || !::IsWindowVisible(window) || !::GetWindowTextA(window, text, sizeof text) ||
              *s.caption != text) {
            return TRUE;
          }
          // The text of a message box is its static control 0xFFFF.
          ::GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
          // The answer is posted, not sent, so this loop does not block on the other process. A
          // box still open at the next scan is recorded and answered again, so `texts` may hold
          // the same text twice.
          s.texts->push_back(text);
          ::PostMessageA(window, WM_COMMAND, IDOK, 0);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
  }
  // On a timeout the process is ended here, so it cannot go on into the next test.
  if (!ended) ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return ended;
}

// Runs `command_line` and waits for it; true when it ended in time.
bool RunAndWait(const std::string& application, const std::string& command_line) {
  // The empty caption matches no window, so a box that appears here stays unanswered and ends in a
  // timeout, which the caller sees as false.
  std::vector<std::string> no_boxes;
  return RunAnsweringBoxes(application, command_line, "", &no_boxes);
}

// The marker's lines once `count` arrived, or what came within a few
// seconds (the started programs run on their own).
std::string WaitForMarker(const std::string& path, int count) {
  // Up to 100 rounds of 50 ms, about five seconds. A `count` of 0 does not leave the loop early:
  // to show that nothing was started, the full time has to pass.
  std::string text;
  for (int waited = 0; waited < 100; ++waited) {
    text = testing_support::FileExists(path) ? testing_support::ReadFileText(path) : "";
    int lines = 0;
    // Lines are counted by their line breaks, so a line still being written does not count as
    // arrived.
    for (char c : text) lines += c == '\n';
    if (count > 0 && lines >= count) break;
    ::Sleep(50);
  }
  return text;
}

// Gives a test its own directory and marker file and a clean product. The marker path goes into
// the environment, which rundll32 inherits and hands on to the program it starts, so tests see a
// start by reading that file.
class LaunchCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marker_ = dir_.Join("marker.txt");
    ::SetEnvironmentVariableA("RUN_MARKER_FILE", marker_.c_str());
    runtime_ = "$WEXLORPATH$";
    common::ExpandPathVariables({}, &runtime_);
    // Cleaning before as well as after the test also covers a run that was cut off before its
    // TearDown.
    RemoveProduct();
  }
  void TearDown() override {
    ::SetEnvironmentVariableA("RUN_MARKER_FILE", nullptr);
    RemoveProduct();
  }
  // Its records, and the legacy values (HomeDir, KVB) that the environment
  // setup of an earlier run would otherwise hand to this one.
  static void RemoveProduct() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      common::DeleteKeyRecursive(root, common::RecordRootPath(kProduct));
      common::DeleteLegacyProductKey(root, kProduct, "");
    }
  }

  // A registered control with the product's session S1 saved.
  void SaveSession(const std::string& assembly_url, fw::ComPtr<IDeploymentSetup>* control) {
    // Key, name and session id are set before the save. The tests' command lines later name the
    // same pair, "-DSID S1" and kProduct, to load these settings in another process.
    ASSERT_TRUE(HrOk(CreateDeploymentControl(control)));
    IDeploymentSetup* setup = control->get();
    ASSERT_TRUE(HrOk(setup->put_ProductKey(Bstr(kProduct).get())));
    ASSERT_TRUE(HrOk(setup->put_ProductName(Bstr("Launch Test").get())));
    ASSERT_TRUE(HrOk(setup->put_DeploymentSessionID(Bstr("S1").get())));
    // The test directory is the application directory, so a local assembly or an installed file is
    // looked for in dir_.
    ASSERT_TRUE(HrOk(setup->put_ApplicationPath(Bstr(dir_.path() + "\\").get())));
    ASSERT_TRUE(HrOk(setup->put_DeploymentAssemblyURL(Bstr(assembly_url).get())));
    ASSERT_TRUE(HrOk(setup->SaveDeploymentSettings()));
  }

  TempDir dir_;
  std::string marker_;
  std::string runtime_;  // the short path of the registered Wexlor.dll
};

TEST_F(LaunchCommandsTest, ShortcutLoadsTheSessionAndStartsTheTargetUnlessTheRuntimeIsTooOld) {
  const std::string nginx = "http://127.0.0.1:" + ReadPort();
  struct Case {
    const char* name;
    bool reachable;
    const char* assembly;  // the local assembly's text; null: none
    bool starts;
  };
  const Case cases[] = {
      {"unreachable server", false, nullptr, true},
      {"runtime as new as required", true, "AssemblyVersion=99.0.0.0\r\nVOXLVersion=10.0.0.1\r\n",
       true},
      {"no required runtime", true, "AssemblyVersion=99.0.0.0\r\n", true},
      {"runtime too old", true, "AssemblyVersion=99.0.0.0\r\nVOXLVersion=10.0.0.2\r\n", false},
  };
  const std::string served = std::string(NGINX_FOLDER) + "\\root\\launch_assembly.ini";
  // The served file holds just a section header: it has to answer the reachability check, while
  // the version requirement stands in the local copy.
  ASSERT_TRUE(WriteText(served, "[Version]\r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileA(marker_.c_str());
    // Port 1 on the local machine stands for a server that refuses the connection.
    const std::string url =
        c.reachable ? nginx + "/launch_assembly.ini" : "http://127.0.0.1:1/launch_assembly.ini";
    ::DeleteFileA(dir_.Join("launch_assembly.ini").c_str());
    // The copy of the previous case was deleted just before, so a null `assembly` means that no
    // local file exists.
    if (c.assembly) dir_.WriteFile("launch_assembly.ini", std::string("[Version]\r\n") + c.assembly);
    fw::ComPtr<IDeploymentSetup> control;
    SaveSession(url, &control);
    const std::string link_path = dir_.Join("Viewer.lnk");
    ASSERT_TRUE(HrOk(control->CreateShortcut(Bstr(link_path).get(), Bstr(RunMarkerPath()).get(),
                                             Bstr("one \"two three\"").get(),
                                             Bstr("Viewer").get(), Bstr("").get(), 0)));
    // The control is released here, so the command has to work from the saved session with a
    // control of its own.
    control = fw::ComPtr<IDeploymentSetup>();

    common::ShellLink link;
    ASSERT_TRUE(common::ReadShellLink(link_path, &link));
    // The link points at rundll32 and not at the viewer; the real target travels in the arguments
    // after -TARGET, which is how the check gets its turn before the start.
    EXPECT_EQ(link.target, SystemFile("rundll32.exe"));
    EXPECT_EQ(link.arguments, runtime_ + ",LaunchShortcut -DSID S1 -PK " + kProduct + " -TARGET " +
                                  RunMarkerPath() + " -PARAM one \"two three\"");
    // The arguments of a link do not include the program name, so "rundll32 " is put in front as
    // the first word of the command line.
    ASSERT_TRUE(RunAndWait(link.target, "rundll32 " + link.arguments));
    // The inner quotes must arrive unchanged, which shows that the parameters are passed on as raw
    // text.
    EXPECT_EQ(WaitForMarker(marker_, c.starts ? 1 : 0), c.starts ? "one \"two three\"\n" : "");
  }
  ::DeleteFileA(served.c_str());
}

// An assembly server that accepts the connection and then says nothing
// holds the target back only for the session's ConnectionTimeout; the box
// that follows says that the server stopped answering.
TEST_F(LaunchCommandsTest, ShortcutStartsTheTargetAfterTheLimitWhenTheAssemblyServerStalls) {
  std::string faults_port = testing_support::ReadFileText(HTTP_FAULTS_PORT_FILE);
  while (!faults_port.empty() && (faults_port.back() == '\n' || faults_port.back() == '\r')) faults_port.pop_back();
  fw::ComPtr<IDeploymentSetup> control;
  SaveSession("http://127.0.0.1:" + faults_port + "/stall/launch_assembly.ini", &control);
  ASSERT_TRUE(HrOk(control->put_ConnectionTimeout(2)));
  // SaveSession saved before the timeout was set, so a second save is needed for the command to
  // load it.
  ASSERT_TRUE(HrOk(control->SaveDeploymentSettings()));
  const std::string link_path = dir_.Join("Stalled.lnk");
  ASSERT_TRUE(HrOk(control->CreateShortcut(Bstr(link_path).get(), Bstr(RunMarkerPath()).get(), Bstr("stalled").get(),
                                           Bstr("Stalled").get(), Bstr("").get(), 0)));
  control = fw::ComPtr<IDeploymentSetup>();
  common::ShellLink link;
  ASSERT_TRUE(common::ReadShellLink(link_path, &link));

  ::DeleteFileA(marker_.c_str());
  std::vector<std::string> boxes;
  // The measured time covers the start of the process, the connection timeout, the answer to the
  // box and the wait for the marker.
  const ULONGLONG start = ::GetTickCount64();
  // The box is recognised by its caption, the product name that SaveSession set. Unanswered, it
  // would hold the command until the limit of RunAnsweringBoxes.
  ASSERT_TRUE(RunAnsweringBoxes(link.target, "rundll32 " + link.arguments, "Launch Test", &boxes));
  EXPECT_EQ(WaitForMarker(marker_, 1), "stalled\n");
  // Well before the server itself gives up, after a minute.
  EXPECT_LT(::GetTickCount64() - start, 40000u);
  ASSERT_FALSE(boxes.empty());
  // In the language the session's control chose.
  const std::string& box = boxes.front();
  EXPECT_NE(box.find("/stall/launch_assembly.ini"), std::string::npos) << box;
  // Either language is accepted. \366 is the octal escape for the o with two dots in the Windows
  // ANSI code page, since the text was read with an ANSI call.
  EXPECT_TRUE(box.find("stopped answering") != std::string::npos ||
              box.find("aufgeh\366rt zu antworten") != std::string::npos)
      << box;
}

// A package that places `files` (name, content) in the application
// directory, the first as `section`, each further one in a section of its
// own.
bool WritePackage(const std::string& path, const std::string& section, const std::string& version,
                  const std::vector<std::pair<std::string, std::string>>& files) {
  std::string manifest;
  std::vector<package_format::SourceFile> sources;
  for (const auto& [name, content] : files) {
    // The first section has the plain name and later ones a number: two files with `section`
    // "Viewer" give [Viewer] and [Viewer1].
    manifest += "[" + section + (sources.empty() ? "" : std::to_string(sources.size())) +
                "]\r\ndestdir=$APPDIR$\r\nfilename=" + name + "\r\nComponentVersion=" + version + "\r\n";
    // std::stoull stops at the dot, so "1.0" counts as 1 and "2.0" as 2. File times run in units
    // of 100 ns, so 10000000 is one second and the second version's files are one second newer.
    // `version` must begin with a digit, or stoull throws.
    package_format::SourceFile source;
    source.entry.Name = name;
    // A newer version carries newer files, which replace the older ones.
    source.entry.CreationTime = source.entry.LastWriteTime = source.entry.LastAccessTime =
        0x01D0000000000000ull + std::stoull(version) * 10000000ull;
    source.content = content;
    sources.push_back(source);
  }
  std::vector<uint8_t> bytes;
  // The file is written only if the package was built. The string is made from the byte range, so
  // zero bytes inside the package are kept.
  return package_format::BuildPackage(manifest, sources, &bytes) == package_format::PackageStatus::kOk &&
         WriteText(path, std::string(bytes.begin(), bytes.end()));
}

// The saved session's components are made current from nginx before the
// target starts: first installed, then updated to a newer package that
// brings the program the shortcut starts.
TEST_F(LaunchCommandsTest, ShortcutBringsTheSessionsComponentsUpToDateBeforeItStartsTheTarget) {
  const std::string nginx = "http://127.0.0.1:" + ReadPort();
  // The process id in the names keeps the files of two runs apart in the shared nginx folder.
  const std::string prefix = "launch_" + std::to_string(::GetCurrentProcessId()) + "_";
  const std::string package = prefix + "viewer";
  const std::string served_package = NginxRoot() + "\\" + package + ".dpf";
  const std::string served_assembly = NginxRoot() + "\\" + prefix + "product.dga";
  // Writes a package and the assembly that describes it with the same version. Both must change
  // together: the assembly announces the version and the package delivers it.
  const auto publish = [&](const std::string& version,
                           const std::vector<std::pair<std::string, std::string>>& files) {
    ASSERT_TRUE(WritePackage(served_package, "Viewer", version, files));
    ASSERT_TRUE(WriteText(served_assembly, "[Version]\r\nAssemblyVersion=" + version + "\r\n[Viewer]\r\nPackage=" +
                                               package + "\r\nComponentVersion=" + version +
                                               "\r\ndestdir=$APPDIR$\r\nfilename=viewer.txt\r\n"));
  };
  // "none" stands for a missing key or value, so a failed installation shows up as a readable
  // mismatch.
  const auto installed_version = [] {
    fw::RegKey key;
    std::string version;
    if (FAILED(key.Open(HKEY_CURRENT_USER, common::ComponentsKeyPath(kProduct) + "\\Viewer")) ||
        FAILED(key.ReadString("Version", &version))) {
      return std::string("none");
    }
    return version;
  };
  // Counts the downloads of this package in the server's log. The blank after ".dpf" ends the
  // path, so longer names do not match, and ++at steps past a hit so that it is not found again.
  const auto fetches = [&package] {
    const std::string log = testing_support::ReadFileText(std::string(NGINX_FOLDER) + "\\access.log");
    int count = 0;
    for (size_t at = 0; (at = log.find("GET /" + package + ".dpf ", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  // The log may already hold requests for the same name, so the checks compare against this
  // starting count.
  const int fetched_before = fetches();

  fw::ComPtr<IDeploymentSetup> control;
  SaveSession(nginx + "/" + prefix + "product.dga", &control);
  ASSERT_TRUE(HrOk(control->put_PackageBaseURL(Bstr(nginx + "/").get())));
  ASSERT_TRUE(HrOk(control->put_InstallationType(DEPLOY_INSTALL_TYPE_PER_USER)));
  ASSERT_TRUE(HrOk(control->SaveDeploymentSettings()));
  // Names the components to ensure by a pattern, which also covers the [Viewer1] section of the
  // second package. No save follows, so the test relies on the property being kept by this call
  // alone.
  ASSERT_TRUE(HrOk(control->SetProperty(Bstr("EnsureObjectExists0").get(), Bstr("Viewer*").get())));
  control = fw::ComPtr<IDeploymentSetup>();
  const std::string rundll32 = SystemFile("rundll32.exe");
  // The command line is written out here instead of read from a link, because the two runs start
  // different targets.
  const std::string command = "rundll32 " + runtime_ + ",LaunchShortcut -DSID S1 -PK " + kProduct + " -TARGET ";

  publish("1.0", {{"viewer.txt", "viewer 1"}});
  ASSERT_TRUE(RunAndWait(rundll32, command + RunMarkerPath() + " -PARAM first"));
  EXPECT_EQ(WaitForMarker(marker_, 1), "first\n");
  EXPECT_EQ(installed_version(), "1.0");
  EXPECT_EQ(testing_support::ReadFileText(dir_.Join("viewer.txt")), "viewer 1");
  // Exactly one download: the package was needed and was not fetched twice.
  EXPECT_EQ(fetches(), fetched_before + 1);

  // The target of this run arrives with the newer package: it starts only
  // if the installation finished first.
  ::DeleteFileA(marker_.c_str());
  // viewer.exe is a copy of the marker program, read as raw bytes, so its start can be seen in the
  // marker file.
  publish("2.0", {{"viewer.txt", "viewer 2"},
                  {"viewer.exe", testing_support::ReadFileText(RunMarkerPath())}});
  ASSERT_TRUE(RunAndWait(rundll32, command + dir_.Join("viewer.exe") + " -PARAM second"));
  EXPECT_EQ(WaitForMarker(marker_, 1), "second\n");
  EXPECT_EQ(installed_version(), "2.0");
  EXPECT_EQ(testing_support::ReadFileText(dir_.Join("viewer.txt")), "viewer 2");
  // One more download, for the newer version.
  EXPECT_EQ(fetches(), fetched_before + 2);
  ::DeleteFileA(served_package.c_str());
  ::DeleteFileA(served_assembly.c_str());
}

TEST_F(LaunchCommandsTest, DocumentOpensInTheApplicationRecordedForItsLastExtension) {
  fw::ComPtr<IDeploymentSetup> control;
  // Nothing is expected to answer on port 1, so the document has to open without a reachable
  // server.
  SaveSession("http://127.0.0.1:1/a.ini", &control);
  ASSERT_TRUE(HrOk(control->put_PackageBaseURL(Bstr("http://127.0.0.1:1/").get())));
  // The blanks show that the rest of the line is taken as one path, and the two dots show which
  // extension counts.
  const std::string document = dir_.Join("report of May.old.lfdoc");
  // The command loads the document as a settings file, so it must be a real one and not just a
  // file with the right name.
  ASSERT_TRUE(HrOk(control->WriteSettingsToFile(Bstr(document).get())));
  control = fw::ComPtr<IDeploymentSetup>();
  // The user's record wins over the machine's, which names no program.
  const std::string types = common::FileTypesKeyPath(kProduct);
  fw::RegKey user;
  ASSERT_TRUE(HrOk(user.Create(HKEY_CURRENT_USER, types)));
  ASSERT_TRUE(HrOk(user.WriteString(".lfdoc", RunMarkerPath())));
  fw::RegKey machine;
  ASSERT_TRUE(HrOk(machine.Create(HKEY_LOCAL_MACHINE, types)));
  ASSERT_TRUE(HrOk(machine.WriteString(".lfdoc", dir_.Join("missing.exe"))));
  // The extension cut at the first dot would be ".old.lfdoc". If it were looked up, the missing
  // program would be chosen and the marker would stay empty.
  ASSERT_TRUE(HrOk(machine.WriteString(".old.lfdoc", dir_.Join("missing.exe"))));

  const std::string rundll32 = SystemFile("rundll32.exe");
  ASSERT_TRUE(RunAndWait(rundll32, "rundll32 " + runtime_ + ",LaunchDeploymentFileType " + document));
  // The document arrives in quotes, so its blanks do not split it into several arguments.
  EXPECT_EQ(WaitForMarker(marker_, 1), "\"" + document + "\"\n");

  // An extension recorded under neither root starts nothing.
  ::DeleteFileA(marker_.c_str());
  // The ".old.lfdoc" record stays in place, so this part also shows that it is not used as a
  // fallback.
  ASSERT_TRUE(user.DeleteValue(".lfdoc") == S_OK);
  ASSERT_TRUE(machine.DeleteValue(".lfdoc") == S_OK);
  ASSERT_TRUE(RunAndWait(rundll32, "rundll32 " + runtime_ + ",LaunchDeploymentFileType " + document));
  EXPECT_EQ(WaitForMarker(marker_, 0), "");
}

TEST_F(LaunchCommandsTest, InfSectionRunsTheCompanyCommandPerInstallationThenTheProgramFiles) {
  // The command works on the fixed key of the default product, not on that of kProduct, so this
  // test has to clear it itself, here and at the end.
  common::DeleteKeyRecursive(HKEY_CURRENT_USER, kWebDeploymentKey);
  const std::string base = kWebDeploymentKey;
  fw::RegKey first, second, without;
  ASSERT_TRUE(HrOk(first.Create(HKEY_CURRENT_USER, base + "\\First")));
  ASSERT_TRUE(HrOk(first.WriteString("UserDir", "C:\\Data\\Company\\First\\")));
  ASSERT_TRUE(HrOk(second.Create(HKEY_CURRENT_USER, base + "\\Second")));
  ASSERT_TRUE(HrOk(second.WriteString("UserDir", "C:\\Data\\Company\\Second\\")));
  // This installation has no UserDir and must be passed over without a company run.
  ASSERT_TRUE(HrOk(without.Create(HKEY_CURRENT_USER, base + "\\Without")));

  ASSERT_TRUE(RunAndWait(SystemFile("rundll32.exe"),
                         "rundll32 " + runtime_ + ",LaunchINFSection " + RunMarkerPath() +
                             " run #UNINSTALLSECTION#"));
  // Three lines are expected: two company runs and one for the program files. The programs run
  // side by side, so the order of their lines is not fixed and the test counts them instead.
  std::string lines = WaitForMarker(marker_, 3);
  fw::RegKey deployment;
  ASSERT_TRUE(HrOk(deployment.Open(HKEY_CURRENT_USER, base)));
  std::string company;
  EXPECT_TRUE(HrOk(deployment.ReadString("CompanyPath", &company)));
  // Both directories lie under the same company directory, so the value is the same whichever
  // subkey was handled last.
  EXPECT_EQ(company, "C:\\Data\\Company");
  // The handles are closed before the key is deleted, so none of them stays open on a deleted key.
  first = fw::RegKey();
  second = fw::RegKey();
  without = fw::RegKey();
  deployment = fw::RegKey();
  common::DeleteKeyRecursive(HKEY_CURRENT_USER, base);

  int company_runs = 0;
  int program_files_runs = 0;
  for (size_t at = 0; (at = lines.find("run ", at)) != std::string::npos; at += 4) {
    // Takes the word between "run " and the line break. For "run UninstallCompany\n" at 0 the
    // break is at 20, so the length is 20 - 0 - 4 = 16.
    const std::string word = lines.substr(at + 4, lines.find('\n', at) - at - 4);
    company_runs += word == "UninstallCompany";
    // The whole word is compared, so the variant ending in "FromFat" would not count here.
    program_files_runs += word == "UninstallProgramFiles";
  }
  EXPECT_EQ(company_runs, 2) << lines;
  EXPECT_EQ(program_files_runs, 1) << lines;
}

}  // namespace
}  // namespace wexlor

namespace wexlor {
namespace {

// A target that is gone makes the start fail at once: no shell box keeps the
// command waiting for a click.
TEST(StartFileTest, AMissingTargetFailsWithoutABox) {
  const TempDir temp;
  struct Run {
    std::string target;
    DWORD thread_id = 0;
    // Starts as true, so the test also fails if the thread does not get as far as storing a
    // result.
    bool started = true;
  } run{temp.Join("missing\\program.exe")};
  // The start runs on a thread of its own: a modal box would block that thread, while the test can
  // still time out and answer it.
  const fw::UniqueHandle thread(::CreateThread(
      nullptr, 0,
      [](void* context) -> DWORD {
        Run* run = static_cast<Run*>(context);
        run->started = StartFile(run->target, "");
        return 0;
      },
      &run, 0, &run.thread_id));
  ASSERT_TRUE(thread);
  const bool ended = ::WaitForSingleObject(thread.get(), 15000) == WAIT_OBJECT_0;
  if (!ended) {
    // Answer the box so the test can end.
    ::EnumThreadWindows(
        run.thread_id,
        [](HWND window, LPARAM) -> BOOL {
          ::PostMessageA(window, WM_COMMAND, IDOK, 0);
          return TRUE;
        },
        0);
    ::WaitForSingleObject(thread.get(), 15000);
  }
  EXPECT_TRUE(ended) << "the start waited on a box";
  EXPECT_FALSE(run.started);
}

}  // namespace
}  // namespace wexlor
