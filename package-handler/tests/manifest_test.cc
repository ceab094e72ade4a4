/*
 * Checks how manifests and assemblies, both INI-style files, are read. Plain profile lookups come
 * first, with their rules for case, repeated names, length and defaults. ManifestReader builds on
 * such files and decides section by section whether the manifest or the assembly answers.
 * CProfileSectionEnum hands out section names one at a time until an empty string marks the end.
 * The input is written to a temporary folder first, since these readers take paths and not text.
 */
#include "package-handler/manifest.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/profile_section_enum.h"
#include "testing/test_support.h"

namespace tarvik {
namespace {

using testing_support::TempDir;

TEST(ManifestTest, ProfileRulesHold) {
  TempDir dir;
  // Longer than a lookup returns: of the 300 characters the case below gets back the first 259.
  const std::string long_value(300, 'd');
  const std::string manifest = dir.WriteFile("m.dpa",
      "; comment\r\n"
      "[Files]\r\n"
      "DESTDIR =  c:\\Target  \r\n"
      "filename=first.txt\r\n"
      "filename=second.txt\r\n"
      "ReplaceType=9\r\n"
      "long=" + long_value + "\r\n"
      "[files]\r\n"
      "sourcedir=ignored\r\n");
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  } cases[] = {
      {"files", "destdir", "c:\\Target"},         // names without case, blanks trimmed
      {"Files", "filename", "first.txt"},         // first key wins
      {"Files", "sourcedir", ""},                 // first section wins
      {"Files", "long", long_value.substr(0, 259)},
      {"Files", "missing", ""},
      {"Absent", "destdir", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadProfileString(manifest, c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
  EXPECT_EQ(ReadProfileString(manifest, "Files", "missing", "dflt"), "dflt");
  // The stored 9 beats the default 3, while the absent key on the next line falls back to its
  // default 7. A file that doesn't exist behaves like an absent key.
  EXPECT_EQ(ReadProfileInt(manifest, "Files", "replacetype", 3), 9);
  EXPECT_EQ(ReadProfileInt(manifest, "Files", "data", 7), 7);
  EXPECT_EQ(ReadProfileString(dir.Join("none.dpa"), "Files", "destdir", "x"), "x");
}

// Only a pattern that matches any name counts; a star with a fixed extension does not.
TEST(ManifestTest, WildcardNames) {
  EXPECT_TRUE(IsWildcardFileName("*.*"));
  EXPECT_TRUE(IsWildcardFileName("*"));
  EXPECT_FALSE(IsWildcardFileName("*.dll"));
  EXPECT_FALSE(IsWildcardFileName("a.txt"));
}

TEST(ManifestTest, GlobalAssemblyOverridesSectionsWithPackage) {
  TempDir dir;
  const std::string manifest = dir.WriteFile("m.dpa",
      "[Install]\r\nReplaceType=4\r\n"
      "[Viewer]\r\ndestdir=from manifest\r\nsourcedir=src\r\n"
      "[Helper]\r\ndestdir=helper manifest\r\n"
      "[Version]\r\nComponentVersion=2.0.0.0\r\n");
  // Viewer has a package key here and Helper has none. That key alone decides whether the
  // assembly's section replaces the manifest's.
  const std::string assembly = dir.WriteFile("g.dga",
      "[Install]\r\ndata=1\r\nReplaceType=7\r\nFailSilently=1\r\n"
      "[Viewer]\r\npackage=viewer\r\ndestdir=from assembly\r\n"
      "[Helper]\r\ndestdir=no package key\r\n");

  const ManifestReader reader(WindowsFiles(), manifest, assembly);
  EXPECT_EQ(reader.SourceOf("Viewer").GetString("Viewer", kKeyPackage), "viewer");
  EXPECT_EQ(reader.ReadString("Viewer", kKeyDestDir), "from assembly");
  // Every key of an overridden section comes from the assembly.
  EXPECT_EQ(reader.PackagerSourceDir("Viewer"), "from assembly");
  // Compares addresses: Helper is served by the very source that serves Install, the manifest,
  // although the assembly has a Helper section as well.
  EXPECT_EQ(&reader.SourceOf("Helper"), &reader.SourceOf("Install"));
  EXPECT_EQ(reader.ReadString("Helper", kKeyDestDir), "helper manifest");
  EXPECT_EQ(reader.PackageComponentVersion("Helper"), "2.0.0.0");
  EXPECT_EQ(reader.PackageComponentVersion("Viewer"), kDefaultComponentVersion);

  // The assembly's Install keys are the defaults of the manifest's.
  const InstallDefaults defaults = reader.ReadInstallDefaults(kInstallFlagPerUser);
  // Comes from the flags argument, not from a file. Below, data and fail_silently exist only in
  // the assembly, replace_type is in both and the manifest's 4 beats 7, and can_register_existence
  // is in neither.
  EXPECT_EQ(defaults.per_user, 1);
  EXPECT_EQ(defaults.data, 1);
  EXPECT_EQ(defaults.can_register_existence, kDefaultCanRegisterExistence);
  EXPECT_EQ(defaults.replace_type, 4);
  EXPECT_EQ(defaults.fail_silently, 1);

  // An empty assembly path leaves the manifest to answer for all sections, Viewer included.
  const ManifestReader alone(WindowsFiles(), manifest, "");
  EXPECT_EQ(alone.ReadString("Viewer", kKeyDestDir), "from manifest");
  EXPECT_EQ(alone.PackagerSourceDir("Viewer"), "src");
  // Without a sourcedir key the destdir stands in for it; with neither key, as in Version, the
  // result is empty.
  EXPECT_EQ(alone.PackagerSourceDir("Helper"), "helper manifest");
  EXPECT_EQ(alone.PackagerSourceDir("Version"), "");
  const InstallDefaults plain = alone.ReadInstallDefaults(2);
  EXPECT_EQ(plain.per_user, 0);
  EXPECT_EQ(plain.data, 0);
  EXPECT_EQ(plain.replace_type, 4);

  InstallDefaults section_defaults;
  section_defaults.replace_type = 5;
  // The section has no ReplaceType, so the 5 handed in stays. The 4 under Install is not looked up
  // again.
  EXPECT_EQ(alone.ReadSectionFlags("Helper", section_defaults).replace_type, 5);
  EXPECT_EQ(reader.ReadSectionFlags("Viewer", section_defaults).replace_type, 5);
}

TEST(ProfileSectionEnumTest, NamesInFileOrderThenEmpty) {
  TempDir dir;
  const std::string file = dir.WriteFile("list.dal",
      "[Zeta]\r\nPath=a\r\n[alpha]\r\n[Mid Section]\r\nx=1\r\n[ZETA]\r\n");
  common::CProfileSectionEnum sections(file);
  std::string names;
  for (std::string name = sections.GetNextSectionName(); !name.empty();
       name = sections.GetNextSectionName()) {
    names += name + "|";
  }
  // The platform's list keeps a repeated section name; readers take its first.
  EXPECT_TRUE(names == "Zeta|alpha|Mid Section|" || names == "Zeta|alpha|Mid Section|ZETA|")
      << names;
  // The end is lasting: another call after the empty string gives an empty string again.
  EXPECT_EQ(sections.GetNextSectionName(), "");

  common::CProfileSectionEnum missing(dir.Join("none.dal"));
  EXPECT_EQ(missing.GetNextSectionName(), "");
}

TEST(ProfileSectionEnumTest, NamesBeyondTheLimitAreNotSeen) {
  // 9300 names of six characters: 9285 fit whole, the next one only in part.
  TempDir dir;
  std::string text;
  char name[16];
  // Five digits keep each name at six characters, seven with its terminator. 9285 names take 64995
  // characters, and one more would need 65002.
  for (int i = 0; i < 9300; ++i) {
    std::snprintf(name, sizeof(name), "[S%05d]\r\n", i);
    text += name;
  }
  common::CProfileSectionEnum sections(dir.WriteFile("many.dga", text));
  std::vector<std::string> names;
  for (std::string next = sections.GetNextSectionName(); !next.empty();
       next = sections.GetNextSectionName()) {
    names.push_back(next);
  }
  // Stops the test on a mismatch, because front() and back() must not be called on an empty
  // vector.
  ASSERT_EQ(names.size(), 9285u);
  EXPECT_EQ(names.front(), "S00000");
  EXPECT_EQ(names.back(), "S09284");
}

}  // namespace
}  // namespace tarvik
