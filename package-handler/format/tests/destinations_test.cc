#include "package-handler/format/destinations.h"

#include <gtest/gtest.h>

#include <string>

#include "package-handler/format/autostart_keys.h"

namespace package_format {
namespace {

TEST(DestinationRulesTest, FoldersMustBeAbsoluteNormalisedAndExpanded) {
  const struct {
    std::string folder;
    bool safe;
  } kCases[] = {
      // Written on purpose: drives, shares, system folders.
      {"C:\\Program Files\\Viewer", true},
      {"C:\\Program Files\\Viewer\\", true},
      {"c:/users/me/app", true},
      {"C:\\", true},
      {"D:\\Windows\\System32", true},
      {"\\\\server\\share", true},
      {"\\\\server\\share\\tools", true},
      {"\\\\server\\c$\\tools", true},
      {"C:\\$Recycle.Bin", true},
      {"C:\\100% sure\\x", true},
      // Relative, drive-relative, root-relative or empty.
      {"", false},
      {"app", false},
      {"..\\..\\x", false},
      {"C:", false},
      {"C:app", false},
      {"\\app", false},
      {"/app", false},
      {"\\\\server", false},
      {"\\\\server\\", false},
      // Not normalised: climbing, dots, doubled separators.
      {"C:\\app\\..\\..\\..", false},
      {"C:\\app\\sub\\..", false},
      {"C:\\app\\.\\x", false},
      {"C:\\app\\...", false},
      {"C:\\app\\x.", false},
      {"C:\\app\\x ", false},
      {"C:\\app\\\\x", false},
      {"C:\\\\", false},
      {"\\\\server\\share\\..\\other", false},
      // Device namespaces, devices and streams.
      {"\\\\?\\C:\\windows", false},
      {"\\\\.\\C:", false},
      {"//?/C:/windows", false},
      {"\\??\\C:\\windows", false},
      {"C:\\app\\CON", false},
      {"C:\\app\\nul.txt", false},
      {"C:\\app\\COM1", false},
      {"C:\\app:stream", false},
      {"C:\\app\\x:y", false},
      {"C:\\app\\a*b", false},
      {"C:\\app\\a\nb", false},
      // Placeholders that nothing expanded.
      {"$WINDIR$\\x", false},
      {"C:\\$WINDIR$\\x", false},
      {"C:\\app\\$ALLUSER-DESKTOP$", false},
      {"%NOSUCHVARIABLE%\\x", false},
      {"C:\\%NOSUCHVARIABLE%", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsSafeDestinationFolder(c.folder), c.safe) << "'" << c.folder << "'";
  }
}

TEST(DestinationRulesTest, FileNamesArePlainNames) {
  const struct {
    std::string name;
    bool plain;
  } kCases[] = {
      {"viewer.dll", true},
      {"read me.txt", true},
      {"$notvariable.txt", true},
      {"", false},
      {"..\\..\\x", false},
      {"sub/../../../x", false},
      {"sub\\x.txt", false},
      {"..", false},
      {"name:stream", false},
      {"C:\\x.txt", false},
      {"aux", false},
      {"$WINDIR$", false},
      {"%TEMP%.txt", false},
      {"*.*", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsPlainFileName(c.name), c.plain) << "'" << c.name << "'";
  }
}

TEST(DestinationRulesTest, FilesArePlainNamesInSafeFolders) {
  const struct {
    std::string path;
    bool safe;
  } kCases[] = {
      {"C:\\Users\\me\\Desktop\\Viewer.lnk", true},
      {"C:\\Viewer.lnk", true},
      {"\\\\server\\share\\Viewer.lnk", true},
      {"Viewer.lnk", false},
      {"C:Viewer.lnk", false},
      {"\\Viewer.lnk", false},
      {"C:\\", false},
      {"C:\\app\\..\\Viewer.lnk", false},
      {"C:\\app\\$DESKTOP$\\Viewer.lnk", false},
      {"C:\\app\\Viewer.lnk:stream", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsSafeDestinationFile(c.path), c.safe) << "'" << c.path << "'";
  }
}

TEST(DestinationRulesTest, JoinAndContainment) {
  EXPECT_EQ(JoinDestination("C:\\app", "x.txt"), "C:\\app\\x.txt");
  EXPECT_EQ(JoinDestination("C:\\app\\", "bin\\x.txt"), "C:\\app\\bin\\x.txt");
  EXPECT_EQ(JoinDestination("C:\\", "x.txt"), "C:\\x.txt");
  const struct {
    const char* path;
    const char* folder;
    bool below;
  } kCases[] = {
      {"C:\\Users\\me\\Startup\\x.lnk", "c:\\users\\ME\\startup", true},
      {"C:\\Users\\me\\Startup", "C:\\Users\\me\\Startup\\", true},
      {"C:/Users/me/Startup/x.lnk", "C:\\Users\\me\\Startup", true},
      {"C:\\Users\\me\\Startup2\\x.lnk", "C:\\Users\\me\\Startup", false},
      {"C:\\Users\\me", "C:\\Users\\me\\Startup", false},
      {"C:\\x", "", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsAtOrBelow(c.path, c.folder), c.below) << c.path << " in " << c.folder;
  }
}

TEST(AutostartKeysTest, RunKeysWinlogonAndTheLikeAtAnySpelling) {
  const struct {
    const char* key;
    bool autostart;
  } kCases[] = {
      {"Software\\Microsoft\\Windows\\CurrentVersion\\Run", true},
      {"software\\microsoft\\windows\\currentversion\\runonce", true},
      {"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx\\0001", true},
      {"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", true},
      {"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", true},
      {"\\Software\\\\Microsoft\\Windows\\CurrentVersion\\Run\\", true},
      {"Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", true},
      {"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", true},
      {"Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\a.exe", true},
      {"Software\\Microsoft\\Active Setup\\Installed Components\\{X}", true},
      {"Software\\Microsoft\\Command Processor", true},
      {"SYSTEM\\CurrentControlSet\\Services\\Evil", true},
      {"SYSTEM\\ControlSet001\\Control\\Session Manager", true},
      // Neighbours that start nothing.
      {"Software\\Microsoft\\Windows\\CurrentVersion", false},
      {"Software\\Microsoft\\Windows\\CurrentVersion\\Runner", false},
      {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer", false},
      {"Software\\Microsoft\\Windows NT\\CurrentVersion\\WindowsUpdate", false},
      {"Software\\Vendor\\Run", false},
      {"SYSTEM\\ControlSet\\Services", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsAutostartKey(c.key), c.autostart) << c.key;
  }
}

}  // namespace
}  // namespace package_format
