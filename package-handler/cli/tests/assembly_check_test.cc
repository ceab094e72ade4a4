/*
 * Runs CheckAssembly over small assembly texts and compares its findings, in order, with the
 * expected ones. Section and Object build the assembly text. FolderOf turns a map of in-memory
 * packages into the three callbacks of a PackageFolder, so no file is touched. Texts flattens each
 * finding to one string, so that a failed comparison prints readably. A sound assembly gives an
 * empty list.
 */
#include "package-handler/cli/assembly_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// A well-formed pin of 64 hex digits. It is in lower case, so the same digest in capitals can show
// that pins are compared without regard to case.
const std::string kDigest(64, 'a');

// What the folder callbacks report for one package file. With readable false, the manifest
// callback fails while the digest still succeeds.
struct Package {
  std::string digest;
  std::string manifest;
  bool readable = true;
};

// Packages by file name, as the folder holds them.
PackageFolder FolderOf(const std::map<std::string, Package>& packages) {
  PackageFolder folder;
  // The name doubles as the path, and an empty string stands for a package that is not there. The
  // lambdas copy the map, so the folder may outlive the argument. The other two callbacks use
  // at(), which throws for a path that find did not hand out.
  folder.find = [packages](const std::string& name) { return packages.count(name) ? name : std::string(); };
  folder.digest = [packages](const std::string& path, std::string* hex) {
    *hex = packages.at(path).digest;
    return true;
  };
  folder.manifest = [packages](const std::string& path, std::string* manifest) {
    *manifest = packages.at(path).manifest;
    // The text is filled in even when the result is false, so the caller has to go by the result
    // and not by the string.
    return packages.at(path).readable;
  };
  return folder;
}

std::string Section(const std::string& name, const std::string& lines) {
  return "[" + name + "]\r\n" + lines;
}

// A complete object section of package `package`.
std::string Object(const std::string& name, const std::string& package, const std::string& more = "") {
  // Pinned to kDigest and with both file keys, so the section raises no finding by itself as long
  // as the package is in the folder. Lines in `more`, such as DependsOn1, land in the same section
  // because they come last.
  return Section(name, "Package=" + package + "\r\nSHA256=" + kDigest + "\r\ndestdir=$APPDIR$\r\nfilename=" + name +
                           ".txt\r\n" + more);
}

// Gives "[Viewer] message" for a finding in section Viewer, which checks the section and the
// wording together.
std::vector<std::string> Texts(const std::vector<AssemblyFinding>& findings) {
  std::vector<std::string> texts;
  for (const AssemblyFinding& finding : findings) texts.push_back("[" + finding.section + "] " + finding.message);
  return texts;
}

TEST(AssemblyCheck, FindsEachKindOfFault) {
  // Each package's manifest has a section of the package's own name. That matters for the cases
  // without file keys: a section Viewer replaces the one in viewer.dpf, while a section Other
  // replaces nothing.
  const Package viewer{kDigest, "[Viewer]\r\ndestdir=$APPDIR$\r\nfilename=viewer.txt\r\n"};
  const Package runtime{kDigest, "[Runtime]\r\ndestdir=$APPDIR$\r\nfilename=runtime.txt\r\n"};
  const std::map<std::string, Package> folder = {{"viewer.dpf", viewer}, {"runtime.dpf", runtime}};
  // Each case differs from a sound assembly in one respect. Package names may come without the
  // extension or with a folder before them: "viewer" and "sub\viewer.dpf" both have to end up at
  // "viewer.dpf", the one key the map has for it.
  const struct {
    const char* name;
    std::string assembly;
    // Matters to sections without a pin: the same unpinned text gives no finding when false and
    // one when true.
    bool signed_release;
    // The expected texts in full. A cycle is reported once, under the section whose dependency
    // closes it, and spelled as the headers are: DependsOn1=VIEWER in Runtime gives "Viewer ->
    // Runtime -> Viewer".
    std::vector<std::string> findings;
  } cases[] = {
      {"a sound release", "[Version]\r\nAssemblyVersion=1\r\n" + Object("Viewer", "viewer", "DependsOn1=Runtime\r\n") +
                              Object("Runtime", "runtime"),
       true, {}},
      {"a package in a folder and with its extension", Object("Viewer", "sub\\viewer.dpf"), false, {}},
      {"a placeholder only a client expands", Object("Viewer", "viewer_$LANGUAGE_CODE$"), false, {}},
      {"a missing package", Object("Viewer", "viewer") + Object("Gone", "gone"), false,
       {"[Gone] the package gone.dpf is not in the folder"}},
      {"a dependency on no section", Object("Viewer", "viewer", "DependsOn1=Runtime\r\nDependsOn2=Nowhere\r\n") +
                                         Object("Runtime", "runtime"),
       false, {"[Viewer] the dependency Nowhere names no section"}},
      {"dependencies after a gap are not read", Object("Viewer", "viewer", "DependsOn2=Nowhere\r\n"), false, {}},
      {"a cycle, whatever the case of its names",
       Object("Viewer", "viewer", "DependsOn1=runtime\r\n") + Object("Runtime", "runtime", "DependsOn1=VIEWER\r\n"),
       false, {"[Runtime] dependency cycle: Viewer -> Runtime -> Viewer"}},
      {"a section that depends on itself", Object("Viewer", "viewer", "DependsOn1=Viewer\r\n"), false,
       {"[Viewer] dependency cycle: Viewer -> Viewer"}},
      {"a pin that does not match", Section("Viewer", "Package=viewer\r\nSHA256=" + std::string(64, 'b') +
                                                          "\r\ndestdir=$APPDIR$\r\nfilename=viewer.txt\r\n"),
       false, {"[Viewer] the SHA256 pin does not match viewer.dpf (" + kDigest + "): pin again after packing"}},
      {"a pin in capitals matches", Section("Viewer", "Package=viewer\r\nSHA256=" + std::string(64, 'A') +
                                                          "\r\ndestdir=$APPDIR$\r\nfilename=viewer.txt\r\n"),
       false, {}},
      {"a malformed pin", Section("Viewer", "Package=viewer\r\nSHA256=abc\r\ndestdir=$APPDIR$\r\nfilename=v.txt\r\n"),
       false, {"[Viewer] the SHA256 pin is not 64 hex digits"}},
      {"no file keys over the package's own section", Section("Viewer", "Package=viewer\r\nSHA256=" + kDigest + "\r\n"),
       false,
       {"[Viewer] no destdir or filename: this section replaces the section Viewer of viewer.dpf and installs "
        "nothing of it"}},
      {"no filename alone", Section("Viewer", "Package=viewer\r\nSHA256=" + kDigest + "\r\ndestdir=$APPDIR$\r\n"),
       false,
       {"[Viewer] no destdir or filename: this section replaces the section Viewer of viewer.dpf and installs "
        "nothing of it"}},
      {"no file keys where the package has no such section",
       Section("Other", "Package=viewer\r\nSHA256=" + kDigest + "\r\n"), false, {}},
      {"unpinned, unsigned", Section("Viewer", "Package=viewer\r\ndestdir=$APPDIR$\r\nfilename=viewer.txt\r\n"), false,
       {}},
      {"unpinned, signed", Section("Viewer", "Package=viewer\r\ndestdir=$APPDIR$\r\nfilename=viewer.txt\r\n"), true,
       {"[Viewer] no SHA256 pin: clients that list a deployment key refuse the assembly"}},
      {"the first section of a name counts", Object("Viewer", "viewer") + Section("viewer", "Package=gone\r\n"),
       false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Texts(CheckAssembly(c.assembly, FolderOf(folder), c.signed_release)), c.findings) << c.name;
  }
}

TEST(AssemblyCheck, APackageThatCannotBeReadIsAFinding) {
  // The digest matches the pin and the section has its file keys, so the failed manifest read is
  // the one thing left to report.
  const std::map<std::string, Package> folder = {{"viewer.dpf", {kDigest, "", false}}};
  EXPECT_EQ(Texts(CheckAssembly(Object("Viewer", "viewer"), FolderOf(folder), false)),
            std::vector<std::string>{"[Viewer] viewer.dpf is no readable package"});
}

}  // namespace
}  // namespace tarvik
