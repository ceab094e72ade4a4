/*
 * Runs the command functions Pack, Pin, Check, ListEntries and PrintManifest on a real folder tree
 * and judges them by exit code and by the files they leave. The fixture writes sources and
 * manifests, builds the arguments, and reads a finished package back through PackageReader. Paths
 * in manifests are in Windows form, and drive maps in the arguments tie them to the temporary
 * folder.
 */
#include "package-handler/cli/commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "package-handler/format/package_file.h"

namespace tarvik {
namespace {

using EntryList = std::vector<std::pair<std::string, std::string>>;

// Owns one temporary folder per test. Names given to the helpers are relative to it, apart from
// Read and Entries, which take full paths.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvik-cli-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = Path(name);
    // Makes each parent folder in turn: "p/tree/a.txt" makes "p" and then "p/tree". A folder that
    // exists already makes mkdir fail, which does no harm here.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      ::mkdir(Path(name.substr(0, slash)).c_str(), 0755);
    }
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The names of the folder's entries.
  std::vector<std::string> Listing(const std::string& name) const {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as an empty one.
    DIR* const folder = ::opendir(Path(name).c_str());
    while (const dirent* entry = folder ? ::readdir(folder) : nullptr) {
      const std::string found = entry->d_name;
      if (found != "." && found != "..") names.push_back(found);
    }
    if (folder) ::closedir(folder);
    return names;
  }

  // Entry names and contents of the package at `path`, and its manifest.
  static EntryList Entries(const std::string& path, std::string* manifest) {
    // Has to live until the function returns, since the source is given a view of this memory and
    // no copy.
    const std::string bytes = Read(path);
    package_format::SpanSource source(
        {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    package_format::PackageReader reader;
    EntryList entries;
    // A package that does not open gives an empty list and leaves the manifest string alone.
    if (reader.Open(&source) != package_format::PackageStatus::kOk) return entries;
    *manifest = std::string(reader.manifest());
    for (size_t i = 0; i < reader.entry_count(); ++i) {
      std::string content;
      reader.ReadContent(i, [&](package_format::ByteSpan chunk) {
        // Content may arrive in several chunks, so each is appended.
        content.append(reinterpret_cast<const char*>(chunk.data), chunk.size);
        return true;
      });
      entries.emplace_back(reader.entry(i).Name, content);
    }
    return entries;
  }

  // Also creates the folder "out" on disk, so a test can place something there before it calls
  // Pack. A test that sets another output_dir leaves "out" unused.
  PackArguments Options(const std::string& input) const {
    PackArguments options;
    options.input = Path(input);
    options.output_dir = Path("out");
    ::mkdir(options.output_dir.c_str(), 0755);
    return options;
  }

  std::string dir_;
};

TEST_F(CommandsTest, PacksRelativeMappedAndAppDirSources) {
  Write("product/files/a.txt", "a");
  Write("product/files/sub/b.txt", "b");
  Write("drive/tools/c.txt", "c");
  Write("app/d.txt", "d");
  // Covers the kinds of source in one manifest. The output name keeps just its last part and
  // changes extension, so "made\by\named.dpa" becomes "named.dpf". The section Directive names no
  // file and adds no entry.
  const std::string manifest =
      "[Packaging]\r\noutputfilename=made\\by\\named.dpa\r\n"
      "[Tree]\r\nsourcedir=files\r\nfilename=*.*\r\n"
      "[Directive]\r\nregroot=HKCU\r\n"
      "[Mapped]\r\nsourcedir=C:\\tools\r\nfilename=c.txt\r\n"
      "[App]\r\nsourcedir=$APPDIR$\r\nfilename=d.txt\r\n";
  Write("product/m.dpa", manifest);
  PackArguments options = Options("product/m.dpa");
  // The letter is given in lower case and the manifest says "C:", so C:\tools\c.txt has to resolve
  // to drive/tools/c.txt.
  options.drive_maps = {{'c', Path("drive")}};
  options.app_dir = Path("app");
  ASSERT_EQ(Pack(options), kExitOk);
  std::string embedded;
  // Entries follow the order of the sections. Files found by the wildcard keep their path below
  // sourcedir, with a backslash: "sub\b.txt".
  EXPECT_EQ(Entries(Path("out/named.dpf"), &embedded),
            (EntryList{{"a.txt", "a"}, {"sub\\b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}}));
  // Without the expansion key, the manifest goes in unchanged, $APPDIR$ included.
  EXPECT_EQ(embedded, manifest);
}

TEST_F(CommandsTest, EmbedsTheManifestExpandedWhenItAsks) {
  Write("p/m.dpa",
        "[Packaging]\r\nExpandAllDPAReplacersBeforePackagingDPAFile=1\r\n"
        "[F]\r\nsourcedir=$APPDIR$\r\nfilename=a.txt\r\n");
  PackArguments options = Options("p/m.dpa");
  // $APPDIR$ expands to a drive path, which is then mapped: Z:\app becomes p/app. The trailing
  // backslash is dropped, as the embedded text below shows.
  options.app_dir = "Z:\\app\\";
  options.drive_maps = {{'Z', Path("p")}};
  Write("p/app/a.txt", "a");
  ASSERT_EQ(Pack(options), kExitOk);
  std::string embedded;
  EXPECT_EQ(Entries(Path("out/m.dpf"), &embedded), (EntryList{{"a.txt", "a"}}));
  // The embedded text has the expanded Windows path, not the native path the file was read from.
  EXPECT_EQ(embedded,
            "[Packaging]\r\nExpandAllDPAReplacersBeforePackagingDPAFile=1\r\n"
            "[F]\r\nsourcedir=Z:\\app\r\nfilename=a.txt\r\n");
}

TEST_F(CommandsTest, PacksEveryManifestOfAList) {
  Write("list/one.dpa", "[F]\r\nsourcedir=.\r\nfilename=x.txt\r\n");
  Write("list/sub/two.dpa", "[F]\r\nsourcedir=.\r\nfilename=y.txt\r\n");
  Write("list/x.txt", "x");
  Write("list/sub/y.txt", "y");
  // Paths in the list count from the list's folder, while "sourcedir=." counts from each
  // manifest's own folder, so y.txt is found in list/sub. Section 3 has no Path and is passed over
  // without making Pack fail.
  Write("list/all.dal", "[1]\r\nPath=one.dpa\r\n[2]\r\nPath=sub\\two.dpa\r\n[3]\r\nName=none\r\n");
  ASSERT_EQ(Pack(Options("list/all.dal")), kExitOk);
  std::string embedded;
  EXPECT_EQ(Entries(Path("out/one.dpf"), &embedded), (EntryList{{"x.txt", "x"}}));
  EXPECT_EQ(Entries(Path("out/two.dpf"), &embedded), (EntryList{{"y.txt", "y"}}));
}

TEST_F(CommandsTest, FailuresLeaveNoPackageAndSayNonZero) {
  Write("p/m.dpa", "[F]\r\nsourcedir=.\r\nfilename=missing.txt\r\n");
  Write("p/unmapped.dpa", "[F]\r\nsourcedir=D:\\x\r\nfilename=a.txt\r\n");
  Write("p/fifo.dpa", "[F]\r\nsourcedir=.\r\nfilename=pipe\r\n");
  // A plain open of a pipe for reading waits for a writer, and none comes here. Pack has to turn
  // it away without waiting, or the test would hang.
  ASSERT_EQ(::mkfifo(Path("p/pipe").c_str(), 0600), 0);
  Write("p/empty.dal", "[1]\r\nName=x\r\n");
  // In turn: a source file that is missing, a drive without a map, a source that is no regular
  // file, a manifest that is missing, and a list that names no manifest.
  for (const char* input : {"p/m.dpa", "p/unmapped.dpa", "p/fifo.dpa", "p/none.dpa", "p/empty.dal"}) {
    EXPECT_EQ(Pack(Options(input)), kExitFailed) << input;
    // The folder has to be quite empty, so a leftover partial or temporary file fails the test as
    // well.
    EXPECT_TRUE(Listing("out").empty()) << input;
  }
  PackArguments options = Options("p/m.dpa");
  options.output_dir = Path("no/such/folder");
  EXPECT_EQ(Pack(options), kExitFailed);
}

TEST_F(CommandsTest, PackageReplacesALinkInsteadOfWritingThroughIt) {
  Write("p/a.txt", "a");
  Write("p/m.dpa", "[F]\r\nsourcedir=.\r\nfilename=a.txt\r\n");
  const std::string target = Write("elsewhere.txt", "keep");
  // Called for its side effect: the folder "out" has to exist before the link can be put in it.
  Options("p/m.dpa");
  ASSERT_EQ(::symlink(target.c_str(), Path("out/m.dpf").c_str()), 0);
  ASSERT_EQ(Pack(Options("p/m.dpa")), kExitOk);
  EXPECT_EQ(Read(target), "keep");
  struct stat status;
  // lstat looks at the name itself. With stat, a link that was still there would pass as the
  // regular file it points to.
  ASSERT_EQ(::lstat(Path("out/m.dpf").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST_F(CommandsTest, ListAndManifestRefuseWhatIsNoPackage) {
  const std::string junk = Write("junk.dpf", "not a package at all");
  // Content that is no package, a path without a file, and a folder.
  for (const std::string& path : {junk, Path("missing.dpf"), dir_}) {
    EXPECT_EQ(ListEntries(path), kExitFailed) << path;
    EXPECT_EQ(PrintManifest(path), kExitFailed) << path;
  }
}

// The SHA-256 of the three bytes "abc", which the tests below use as package content. Pin hashes
// the file as it is and does not need a real package.
constexpr char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST_F(CommandsTest, PinWritesTheHashOfEachPackageInTheFolder) {
  Write("packages/viewer.dpf", "abc");
  Write("packages/help.dpf", "abc");
  // Three kinds of section: Viewer names its package by a URL, of which the last part is looked
  // up, and has an old pin to replace; Tool names a package that is not in the folder; Help leaves
  // out the extension.
  const std::string assembly = Write(
      "site/product.dga",
      "; assembly\r\n[Version]\r\nComponentVersion=1.0\r\n"
      "[Viewer]\r\nclsid={1}\r\npackage=http://host/p/viewer.dpf\r\nSHA256=stale\r\n"
      "[Tool]\r\npackage=tool.dpf\r\n[Help]\r\npackage=help\r\n");
  ::chmod(assembly.c_str(), 0640);
  const std::string link = Path("site/link.dga");
  ASSERT_EQ(::symlink(assembly.c_str(), link.c_str()), 0);
  // Goes through the link on purpose. The file behind it has to change, while the link stays a
  // link.
  ASSERT_EQ(Pin(link, Path("packages")), kExitOk);
  // Tool gets no pin and does not make Pin fail, since other packages were found.
  EXPECT_EQ(Read(assembly),
            std::string("; assembly\r\n[Version]\r\nComponentVersion=1.0\r\n"
                        "[Viewer]\r\nclsid={1}\r\npackage=http://host/p/viewer.dpf\r\nSHA256=") +
                kAbcSha256 + "\r\n[Tool]\r\npackage=tool.dpf\r\n[Help]\r\npackage=help\r\nSHA256=" + kAbcSha256 +
                "\r\n");
  struct stat status;
  ASSERT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(::stat(assembly.c_str(), &status), 0);
  // The new content has the permissions of the old file, here 0640, and not those of a newly made
  // one.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing("site").size(), 2u);  // no temporary file left
}

TEST_F(CommandsTest, PinWithoutAnyPackageChangesNothing) {
  const std::string text = "[Viewer]\r\npackage=viewer.dpf\r\n";
  const std::string assembly = Write("product.dga", text);
  ::mkdir(Path("empty").c_str(), 0755);
  // Not one package could be pinned, so the command reports failure and the assembly keeps its
  // text.
  EXPECT_EQ(Pin(assembly, Path("empty")), kExitFailed);
  EXPECT_EQ(Pin(Path("missing.dga"), Path("empty")), kExitFailed);
  EXPECT_EQ(Read(assembly), text);
}

TEST_F(CommandsTest, OutputFolderIsMadeWhenMissing) {
  Write("p/a.txt", "a");
  Write("p/m.dpa", "[F]\r\nsourcedir=.\r\nfilename=a.txt\r\n");
  PackArguments options = Options("p/m.dpa");
  // Several levels are missing, and the path ends in a slash.
  options.output_dir = Path("new/deeper/out/");
  ASSERT_EQ(Pack(options), kExitOk);
  std::string embedded;
  EXPECT_EQ(Entries(Path("new/deeper/out/m.dpf"), &embedded), (EntryList{{"a.txt", "a"}}));
  // A file where the folder would go is no folder.
  options.output_dir = Path("p/a.txt/out");
  EXPECT_EQ(Pack(options), kExitFailed);
  EXPECT_EQ(Read(Path("p/a.txt")), "a");
}

TEST_F(CommandsTest, ReproduciblePacksDoNotDependOnReadingTheFiles) {
  Write("p/tree/a.txt", std::string(300, 'a'));
  Write("p/tree/sub/b.txt", "b");
  Write("p/m.dpa", "[F]\r\nsourcedir=tree\r\nfilename=*.*\r\n");
  // Sets the access time and leaves the modification time alone through UTIME_OMIT, so that one
  // variable changes between packs. The read afterwards may move the access time on again,
  // depending on the mount options, so the tests do not count on its exact value.
  const auto set_access_time = [this](time_t seconds) {
    for (const char* name : {"p/tree/a.txt", "p/tree/sub/b.txt"}) {
      const struct timespec times[2] = {{seconds, 0}, {0, UTIME_OMIT}};
      ASSERT_EQ(::utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
      Read(Path(name));
    }
  };
  // Packs into a folder of its own for each run and returns the whole package as bytes for
  // comparison. It uses EXPECT because gtest's ASSERT macros need a function that returns void.
  const auto pack = [this](bool reproducible, uint64_t fixed_time, const std::string& out) {
    PackArguments options = Options("p/m.dpa");
    options.output_dir = Path(out);
    options.reproducible = reproducible;
    options.fixed_time = fixed_time;
    EXPECT_EQ(Pack(options), kExitOk);
    return Read(Path(out + "/m.dpf"));
  };
  set_access_time(1000000000);
  const std::string first = pack(true, 0, "one");
  set_access_time(1100000000);
  EXPECT_EQ(pack(true, 0, "two"), first);
  // Without the option the access time shows.
  EXPECT_NE(pack(false, 0, "three"), first);

  const uint64_t fixed = 0x01DA000000000000ull;
  // With a fixed time other than 0, that value stands in all three time fields of each entry, as
  // the loop below confirms.
  const std::string bytes = pack(true, fixed, "four");
  set_access_time(1200000000);
  EXPECT_EQ(pack(true, fixed, "five"), bytes);
  package_format::SpanSource source({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  package_format::PackageReader reader;
  ASSERT_EQ(reader.Open(&source), package_format::PackageStatus::kOk);
  ASSERT_EQ(reader.entry_count(), 2u);
  for (size_t i = 0; i < reader.entry_count(); ++i) {
    const package_format::PackageEntry& entry = reader.entry(i);
    EXPECT_EQ(entry.CreationTime, fixed);
    EXPECT_EQ(entry.LastWriteTime, fixed);
    EXPECT_EQ(entry.LastAccessTime, fixed);
  }
}

// Follows one release through its life: packed, checked, signed, pinned, and packed again with
// other content. Each step builds on the files the one before left, so their order matters.
TEST_F(CommandsTest, CheckPassesAPinnedReleaseAndFindsAPackageChangedAfterPinning) {
  Write("p/viewer.txt", "viewer");
  Write("p/viewer.dpa", "[Viewer]\r\nsourcedir=.\r\ndestdir=$APPDIR$\r\nfilename=viewer.txt\r\n");
  PackArguments options = Options("p/viewer.dpa");
  options.output_dir = Path("release");
  ASSERT_EQ(Pack(options), kExitOk);
  const std::string assembly =
      Write("release/product.dga", "[Version]\r\nAssemblyVersion=1.0\r\n[Viewer]\r\nPackage=viewer\r\n");
  // Unpinned, no file keys over the package's file section.
  EXPECT_EQ(Check(assembly, Path("release")), kExitFailed);
  Write("release/product.dga",
        "[Version]\r\nAssemblyVersion=1.0\r\n[Viewer]\r\nPackage=viewer\r\ndestdir=$APPDIR$\r\nfilename=viewer.txt\r\n");
  // File keys are enough here: without a signature file beside the assembly, a missing pin is no
  // finding.
  EXPECT_EQ(Check(assembly, Path("release")), kExitOk);
  // Signed, a pin is needed.
  Write("release/product.dga.sig", "");
  EXPECT_EQ(Check(assembly, Path("release")), kExitFailed);
  ASSERT_EQ(Pin(assembly, Path("release")), kExitOk);
  EXPECT_EQ(Check(assembly, Path("release")), kExitOk);
  // One longer line of content changes the packed file and with it the hash, so the pin written
  // above no longer matches.
  Write("p/viewer.txt", "viewer 2");
  ASSERT_EQ(Pack(options), kExitOk);
  EXPECT_EQ(Check(assembly, Path("release")), kExitFailed);
  EXPECT_EQ(Check(assembly, Path("missing")), kExitFailed);
}

}  // namespace
}  // namespace tarvik
