/*
 * Pins down the text grammar of the launch and uninstall commands with tables of input lines and
 * expected fields. The parsers report no errors, so malformed lines are checked by what ends up in
 * each field. Further tests cover the section placeholder, the company directory, the document
 * extension and the test for web addresses.
 */
#include "client-runtime/commands/command_line.h"

#include <gtest/gtest.h>

namespace wexlor {
namespace {

TEST(UninstallCommandLineTest, FieldsFollowTheGrammar) {
  struct Case {
    const char* line;
    bool quiet;
    bool machine_wide;
    const char* product;
  };
  // A product runs to the end of the line, blanks included, and a line without markers is a
  // product as a whole. "-QUIET" alone lacks the blank that makes it a prefix, so it becomes the
  // product name.
  const Case cases[] = {
      {"-HKEYROOT HKCU -PRODUCT Demo", false, false, "Demo"},
      {"-HKEYROOT HKLM -PRODUCT My Product", false, true, "My Product"},
      // Only the exact upper-case word selects the machine.
      {"-HKEYROOT hklm -PRODUCT Demo", false, false, "Demo"},
      {"Corvane Component Deployment", false, false, "Corvane Component Deployment"},
      {"-QUIET -HKEYROOT HKLM -PRODUCT Demo", true, true, "Demo"},
      {"-QUIET Demo", true, false, "Demo"},
      // The prefix counts only at the very start and with its blank.
      {" -QUIET -HKEYROOT HKLM -PRODUCT Demo", false, true, "Demo"},
      {"-QUIET", false, false, "-QUIET"},
      {"-HKEYROOT HKLM", false, true, ""},
      {"-HKEYROOT HKLM -PRODUCT", false, true, ""},
      {"-HKEYROOT", false, false, ""},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    const UninstallCommandLine parsed = ParseUninstallCommandLine(c.line);
    EXPECT_EQ(parsed.quiet, c.quiet) << c.line;
    EXPECT_EQ(parsed.machine_wide, c.machine_wide) << c.line;
    EXPECT_EQ(parsed.product, c.product) << c.line;
  }
}

TEST(LaunchShortcutCommandLineTest, FieldsFollowTheGrammar) {
  struct Case {
    const char* line;
    const char* session_id;
    const char* product_key;
    const char* target;
    const char* parameters;
  };
  // The product key and target run up to the next marker, so both may hold blanks. The first
  // -PARAM ends the target, and whatever follows it, even a second -PARAM, belongs to the
  // parameters. A missing marker leaves its field empty.
  const Case cases[] = {
      {"-DSID 7 -PK My Product -TARGET c:\\a b\\x.exe -PARAM /q", "7", "My Product",
       "c:\\a b\\x.exe", "/q"},
      // The session ends at the first blank.
      {"-DSID 7  -PK P -TARGET t -PARAM p", "7", "P", "t", "p"},
      {"-DSID 7 -PK P -TARGET t -PARAM ", "7", "P", "t", ""},
      // Parameters stay as they are, quotes, blanks and markers included.
      {"-DSID 1 -PK P -TARGET t -PARAM -a \"b c\" -PARAM x", "1", "P", "t",
       "-a \"b c\" -PARAM x"},
      {"-DSID 1 -PK P -TARGET c:\\t.exe", "1", "P", "c:\\t.exe", ""},
      {"-DSID 1 -PK P", "1", "P", "", ""},
      {"-PK P -TARGET t -PARAM p", "", "P", "t", "p"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const LaunchShortcutCommandLine parsed = ParseLaunchShortcutCommandLine(c.line);
    EXPECT_EQ(parsed.session_id, c.session_id) << c.line;
    EXPECT_EQ(parsed.product_key, c.product_key) << c.line;
    EXPECT_EQ(parsed.target, c.target) << c.line;
    EXPECT_EQ(parsed.parameters, c.parameters) << c.line;
  }
}

TEST(CommandLineTextTest, SectionPlaceholderCompanyPathAndDocumentExtension) {
  EXPECT_EQ(WithUninstallSection("a #UNINSTALLSECTION#,#UNINSTALLSECTION#", "Go"), "a Go,Go");
  // A replacement holding the placeholder is not replaced again.
  EXPECT_EQ(WithUninstallSection("#UNINSTALLSECTION#", "#UNINSTALLSECTION#x"),
            "#UNINSTALLSECTION#x");
  EXPECT_EQ(WithUninstallSection("none", "Go"), "none");
  struct Cut {
    const char* user_dir;
    const char* company;
  };
  // The expected values match two cuts at the last backslash. "C:\Users\me\Company\User\" first
  // loses its trailing backslash, then "\User"; without the trailing backslash the same two cuts
  // reach "C:\Users\me". With no backslash left, the text stays as it is.
  const Cut cuts[] = {
      {"C:\\Users\\me\\Company\\User\\", "C:\\Users\\me\\Company"},
      {"C:\\Users\\me\\Company\\User", "C:\\Users\\me"},
      {"C:\\User", "C:"},
      {"User", "User"},
      {"", ""},
  };
  for (const Cut& c : cuts) EXPECT_EQ(CompanyPathOf(c.user_dir), c.company) << c.user_dir;
  EXPECT_EQ(DocumentExtension("c:\\d\\report.old.cfg"), ".cfg");
  // Without a dot the whole path comes back rather than an empty string.
  EXPECT_EQ(DocumentExtension("c:\\d\\report"), "c:\\d\\report");
}

TEST(CommandLineTextTest, OnlyWebAddressesReachTheBrowser) {
  struct Case {
    const char* url;
    bool web;
  };
  const Case cases[] = {
      {"http://deploy.example.com/launch.html", true},
      {"https://deploy.example.com/", true},
      {"-nohome http://x/", false},
      {"file:///c:/windows/system32/calc.exe", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.web) << c.url;
}

}  // namespace
}  // namespace wexlor
