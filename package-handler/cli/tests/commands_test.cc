#include "package-handler/cli/commands.h"

#include <dirent.h>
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
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      ::mkdir(Path(name.substr(0, slash)).c_str(), 0755);
    }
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
    const std::string bytes = Read(path);
    package_format::SpanSource source(
        {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    package_format::PackageReader reader;
    EntryList entries;
    if (reader.Open(&source) != package_format::PackageStatus::kOk) return entries;
    *manifest = std::string(reader.manifest());
    for (size_t i = 0; i < reader.entry_count(); ++i) {
      std::string content;
      reader.ReadContent(i, [&](package_format::ByteSpan chunk) {
        content.append(reinterpret_cast<const char*>(chunk.data), chunk.size);
        return true;
      });
      entries.emplace_back(reader.entry(i).Name, content);
    }
    return entries;
  }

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
  const std::string manifest =
      "[Packaging]\r\noutputfilename=made\\by\\named.dpa\r\n"
      "[Tree]\r\nsourcedir=files\r\nfilename=*.*\r\n"
      "[Directive]\r\nregroot=HKCU\r\n"
      "[Mapped]\r\nsourcedir=C:\\tools\r\nfilename=c.txt\r\n"
      "[App]\r\nsourcedir=$APPDIR$\r\nfilename=d.txt\r\n";
  Write("product/m.dpa", manifest);
  PackArguments options = Options("product/m.dpa");
  options.drive_maps = {{'c', Path("drive")}};
  options.app_dir = Path("app");
  ASSERT_EQ(Pack(options), kExitOk);
  std::string embedded;
  EXPECT_EQ(Entries(Path("out/named.dpf"), &embedded),
            (EntryList{{"a.txt", "a"}, {"sub\\b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}}));
  EXPECT_EQ(embedded, manifest);
}

TEST_F(CommandsTest, EmbedsTheManifestExpandedWhenItAsks) {
  Write("p/m.dpa",
        "[Packaging]\r\nExpandAllDPAReplacersBeforePackagingDPAFile=1\r\n"
        "[F]\r\nsourcedir=$APPDIR$\r\nfilename=a.txt\r\n");
  PackArguments options = Options("p/m.dpa");
  options.app_dir = "Z:\\app\\";
  options.drive_maps = {{'Z', Path("p")}};
  Write("p/app/a.txt", "a");
  ASSERT_EQ(Pack(options), kExitOk);
  std::string embedded;
  EXPECT_EQ(Entries(Path("out/m.dpf"), &embedded), (EntryList{{"a.txt", "a"}}));
  EXPECT_EQ(embedded,
            "[Packaging]\r\nExpandAllDPAReplacersBeforePackagingDPAFile=1\r\n"
            "[F]\r\nsourcedir=Z:\\app\r\nfilename=a.txt\r\n");
}

TEST_F(CommandsTest, PacksEveryManifestOfAList) {
  Write("list/one.dpa", "[F]\r\nsourcedir=.\r\nfilename=x.txt\r\n");
  Write("list/sub/two.dpa", "[F]\r\nsourcedir=.\r\nfilename=y.txt\r\n");
  Write("list/x.txt", "x");
  Write("list/sub/y.txt", "y");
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
  ASSERT_EQ(::mkfifo(Path("p/pipe").c_str(), 0600), 0);
  Write("p/empty.dal", "[1]\r\nName=x\r\n");
  for (const char* input : {"p/m.dpa", "p/unmapped.dpa", "p/fifo.dpa", "p/none.dpa", "p/empty.dal"}) {
    EXPECT_EQ(Pack(Options(input)), kExitFailed) << input;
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
  Options("p/m.dpa");
  ASSERT_EQ(::symlink(target.c_str(), Path("out/m.dpf").c_str()), 0);
  ASSERT_EQ(Pack(Options("p/m.dpa")), kExitOk);
  EXPECT_EQ(Read(target), "keep");
  struct stat status;
  ASSERT_EQ(::lstat(Path("out/m.dpf").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST_F(CommandsTest, ListAndManifestRefuseWhatIsNoPackage) {
  const std::string junk = Write("junk.dpf", "not a package at all");
  for (const std::string& path : {junk, Path("missing.dpf"), dir_}) {
    EXPECT_EQ(ListEntries(path), kExitFailed) << path;
    EXPECT_EQ(PrintManifest(path), kExitFailed) << path;
  }
}

constexpr char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST_F(CommandsTest, PinWritesTheHashOfEachPackageInTheFolder) {
  Write("packages/viewer.dpf", "abc");
  Write("packages/help.dpf", "abc");
  const std::string assembly = Write(
      "site/product.dga",
      "; assembly\r\n[Version]\r\nComponentVersion=1.0\r\n"
      "[Viewer]\r\nclsid={1}\r\npackage=http://host/p/viewer.dpf\r\nSHA256=stale\r\n"
      "[Tool]\r\npackage=tool.dpf\r\n[Help]\r\npackage=help\r\n");
  ::chmod(assembly.c_str(), 0640);
  const std::string link = Path("site/link.dga");
  ASSERT_EQ(::symlink(assembly.c_str(), link.c_str()), 0);
  ASSERT_EQ(Pin(link, Path("packages")), kExitOk);
  EXPECT_EQ(Read(assembly),
            std::string("; assembly\r\n[Version]\r\nComponentVersion=1.0\r\n"
                        "[Viewer]\r\nclsid={1}\r\npackage=http://host/p/viewer.dpf\r\nSHA256=") +
                kAbcSha256 + "\r\n[Tool]\r\npackage=tool.dpf\r\n[Help]\r\npackage=help\r\nSHA256=" + kAbcSha256 +
                "\r\n");
  struct stat status;
  ASSERT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(::stat(assembly.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing("site").size(), 2u);  // no temporary file left
}

TEST_F(CommandsTest, PinWithoutAnyPackageChangesNothing) {
  const std::string text = "[Viewer]\r\npackage=viewer.dpf\r\n";
  const std::string assembly = Write("product.dga", text);
  ::mkdir(Path("empty").c_str(), 0755);
  EXPECT_EQ(Pin(assembly, Path("empty")), kExitFailed);
  EXPECT_EQ(Pin(Path("missing.dga"), Path("empty")), kExitFailed);
  EXPECT_EQ(Read(assembly), text);
}

}  // namespace
}  // namespace tarvik
