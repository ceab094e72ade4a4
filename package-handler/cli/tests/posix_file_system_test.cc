/*
 * Tests the conversions between the Windows-style names and times of manifests and packages and
 * those of a POSIX system. PosixFileSystem maps drive letters and relative paths to native ones,
 * and ToManifestForm goes the other way. AnsiFromUtf8 and Utf8FromAnsi convert the single-byte
 * names, and FiletimeFromTimespec converts times.
 */
#include "package-handler/cli/posix_file_system.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "package-handler/cli/ansi_names.h"
#include "package-handler/cli/posix_package_writer.h"

namespace tarvik {
namespace {

TEST(PosixFileSystemTest, MapsManifestPathsToNativeOnes) {
  PosixFileSystem files;
  files.MapDrive('c', "/srv/build");
  // A drive mapped to the root has to give "/etc/hosts" without a doubled slash, and "Z:" alone
  // has to stay "/".
  files.MapDrive('Z', "/");
  files.set_base("/work/product");
  // Drive letters match in either case, a path with one leading backslash starts at the native
  // root, and others count from the base. A letter without a map and a path with two leading
  // separators are refused.
  const struct {
    const char* path;
    const char* native;  // null: refused
  } kCases[] = {
      {"C:\\src\\bin\\viewer.dll", "/srv/build/src/bin/viewer.dll"},
      {"c:/src/x.txt", "/srv/build/src/x.txt"},
      {"C:", "/srv/build"},
      {"Z:\\etc\\hosts", "/etc/hosts"},
      {"Z:", "/"},
      {"\\srv\\x.dpa", "/srv/x.dpa"},
      {"files\\a.txt", "/work/product/files/a.txt"},
      {"a.txt", "/work/product/a.txt"},
      {"C:\\caf\xe9\\\x80.txt", "/srv/build/caf\xc3\xa9/\xe2\x82\xac.txt"},
      {"", "/work/product"},
      {"D:\\x", nullptr},
      {"\\\\server\\share\\x", nullptr},
      {"//server/share/x", nullptr},
  };
  for (const auto& c : kCases) {
    std::string native, error;
    const bool mapped = files.NativePath(c.path, &native, &error);
    if (c.native) {
      EXPECT_TRUE(mapped) << c.path << ": " << error;
      EXPECT_EQ(native, c.native) << c.path;
    } else {
      EXPECT_FALSE(mapped) << c.path;
      // A refusal has to come with a message, as the caller has nothing else to show.
      EXPECT_FALSE(error.empty()) << c.path;
    }
  }
}

TEST(PosixFileSystemTest, ManifestFormIsAbsoluteWithSingleBackslashes) {
  std::string form;
  ASSERT_TRUE(ToManifestForm("/srv//build/x.dpa", &form));
  EXPECT_EQ(form, "\\srv\\build\\x.dpa");
  char* const current = ::getcwd(nullptr, 0);
  ASSERT_TRUE(ToManifestForm("x.dpa", &form));
  // A relative path counts from the working directory, whatever folder the test is run in.
  std::string expected = std::string(current) + "/x.dpa";
  for (char& c : expected) c = c == '/' ? '\\' : c;
  EXPECT_EQ(form, expected);
  ::free(current);
  // A backslash is an ordinary character in a POSIX name but would read as a separator in a
  // manifest, so the path is refused.
  EXPECT_FALSE(ToManifestForm("/srv/odd\\name", &form));
}

TEST(AnsiNamesTest, ConvertsAsWineDoes) {
  const struct {
    const char* utf8;
    const char* ansi;
  } kCases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xc3\xa9", "caf\xe9"},
      {"\xe2\x82\xac \xc5\xa0 \xc5\xb8", "\x80 \x8a \x9f"},  // euro, S caron, Y diaeresis
      {"\xe6\x97\xa5.txt", "?.txt"},                      // not in the code page
      {"\xf0\x9f\x98\x80", "?"},                           // outside the BMP
      {"\xff\xc3", "??"},                                  // no UTF-8, cut
      {"\xc0\xaf", "??"},                                  // overlong
      {"\xed\xa0\x80", "???"},                              // a surrogate
  };
  for (const auto& c : kCases) EXPECT_EQ(AnsiFromUtf8(c.utf8), c.ansi) << c.utf8;
  std::string every;
  // Byte 0 is left out. The other 255 have to survive the round trip, so no two may share a UTF-8
  // form.
  for (int byte = 1; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
  EXPECT_EQ(AnsiFromUtf8(Utf8FromAnsi(every)), every);
  // Order goes by character and not by signed byte: 0xC9 as a signed char is negative and would
  // sort before the underscore.
  EXPECT_LT(UpperCharacterOfAnsi('_'), UpperCharacterOfAnsi('\xc9'));
  EXPECT_EQ(UpperCharacterOfAnsi('\xe9'), UpperCharacterOfAnsi('\xc9'));
  EXPECT_EQ(UpperCharacterOfAnsi('a'), U'A');
}

// The value Wine gave for the same time of a file.
TEST(PosixFileSystemTest, FiletimeAsWineReportsIt) {
  // A FILETIME counts steps of 100 ns from 1601, which is 11644473600 seconds before 1970. The sum
  // is 13222407845 seconds, followed by 1234567 steps, and the last 89 ns are dropped.
  struct timespec time = {1577934245, 123456789};  // 2020-01-02 03:04:05.123456789 UTC
  EXPECT_EQ(FiletimeFromTimespec(time), 132224078451234567ULL);
  time = {0, 0};
  EXPECT_EQ(FiletimeFromTimespec(time), 116444736000000000ULL);
}

}  // namespace
}  // namespace tarvik
