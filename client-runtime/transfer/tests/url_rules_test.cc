// Encoding, splitting, file URLs, package URLs and placement of downloads.
#include "client-runtime/transfer/url_rules.h"

#include <gtest/gtest.h>

namespace wexlor {
namespace {

// Windows-1252 letters above 0x7F as the code page classifies them: 0xC0
// to 0xFF except the multiplication and division signs.
bool Cp1252LetterOrDigit(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Bytes from 0xC0 up are decided here: 0xE9 is a letter, 0xD7 and 0xF7 are not. Lower bytes go
  // to the ASCII test, so 0xA0 is no letter either. Without the cast above, a signed char would
  // make 0xE9 negative and it would miss this branch.
  if (b >= 0xC0) return b != 0xD7 && b != 0xF7;
  return AsciiLetterOrDigit(c);
}

std::string Encode(std::string_view text) {
  // Passing the classifier in keeps the expected strings the same whatever code page the machine
  // running the test uses.
  return UrlEncode(text, kUrlSafeFirst, kUrlSafeSecond, Cp1252LetterOrDigit);
}

TEST(UrlEncodeTest, KeepsLettersDigitsAndBothSetsAndEscapesTheRest) {
  const struct {
    // A string_view, because one case carries a NUL inside it: with its length of 3 given, the
    // last byte is still seen and becomes %00.
    std::string_view text;
    const char* encoded;
  } cases[] = {
      {"a b/c.dpf", "a%20b/c.dpf"},
      {"AZaz09$-_.+!*'(),:/.", "AZaz09$-_.+!*'(),:/."},
      {"\"#%&;<=>?@[\\]^`{|}~", "%22%23%25%26%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%7E"},
      {std::string_view("\x01\x7f\0", 3), "%01%7F%00"},
      {"\xe9t\xe9", "\xe9t\xe9"},  // letters of the code page stay
      {"\xd7\xa0", "%D7%A0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.text), c.encoded) << c.text;
  // The same byte that stayed as it was under the code page classifier is escaped under the ASCII
  // one, so the caller's classifier decides, not the encoder.
  EXPECT_EQ(UrlEncode("\xe9", kUrlSafeFirst, kUrlSafeSecond, AsciiLetterOrDigit), "%E9");
}

// The split is at the last slash, and a query behind it counts as part of the segment: "get?x=1&y"
// has its ?, = and & escaped too. With no slash at all the text comes back unchanged, space
// included.
TEST(UrlEncodeTest, EncodesOnlyTheLastSegment) {
  const struct {
    const char* url;
    const char* encoded;
  } cases[] = {
      {"http://srv/a b/c d.dpf", "http://srv/a b/c%20d.dpf"},
      {"http://srv/get?x=1&y", "http://srv/get%3Fx%3D1%26y"},
      {"http://srv/dir/", "http://srv/dir/"},
      {"plain name", "plain name"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeLastSegment(c.url, AsciiLetterOrDigit), c.encoded) << c.url;
}

TEST(SplitHttpUrlTest, GivesHostPortAndPath) {
  const struct {
    const char* url;
    const char* host;
    unsigned port;
    const char* path;
    bool port_written = true;
  } cases[] = {
      {"http://srv:8080/a/b", "srv", 8080, "/a/b"},
      {"http://srv", "srv", 80, "/", false},
      {"srv/x", "srv", 80, "/x", false},
      {"https://secure/x", "secure", 80, "/x", false},
      {"http://srv/r?u=http://other:81/p", "srv", 80, "/r?u=http://other:81/p", false},
      {"http://srv:/x", "srv", 0, "/x"},
      {"http://srv:abc/x", "srv", 0, "/x"},
      {"http://srv:81x/x", "srv", 81, "/x"},
      {"http://srv:65535/", "srv", 65535, "/"},
      {"http://srv:65536/", "srv", 0, "/"},
      {"http://srv:99999999999999999999/", "srv", 0, "/"},
      {"", "", 80, "/", false},
  };
  for (const auto& c : cases) {
    const HttpUrlParts parts = SplitHTTPURL(c.url);
    EXPECT_EQ(parts.host, c.host) << c.url;
    // Digits are read up to the first other character: "81x" gives 81 and "abc" gives 0. A number
    // above 65535 gives 0 as well, however long it is.
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
    EXPECT_EQ(parts.port_written, c.port_written) << c.url;
  }
}

// An empty target means the redirect is refused. A fragment is dropped before that is decided, so
// "#only" is refused like an empty location. The colon in "v2/z:1.dpf" comes after a slash and
// therefore does not make "v2/z" a scheme.
TEST(RedirectTargetTest, ResolvesLocationsAndRefusesWhatLeavesHttpOrSecurity) {
  const struct {
    const char* url;
    const char* location;
    const char* target;
  } cases[] = {
      {"http://a:81/x/y.dpf", "http://b/z.dpf", "http://b/z.dpf"},
      {"http://a:81/x/y.dpf", "https://b:444/z.dpf#part", "https://b:444/z.dpf"},
      {"http://a:81/x/y.dpf", "/z.dpf?v=2", "http://a:81/z.dpf?v=2"},
      {"https://a/x/y.dpf", "//b/z.dpf", "https://b/z.dpf"},
      {"https://a/x/y.dpf", "z.dpf", "https://a/x/z.dpf"},
      {"https://a/x/y.dpf", "v2/z:1.dpf", "https://a/x/v2/z:1.dpf"},
      {"http://a", "z.dpf", "http://a/z.dpf"},
      // From https down to http, out of http, empty or with a line break:
      // not followed.
      {"https://a/x/y.dpf", "http://a/x/y.dpf", ""},
      {"http://a/x/y.dpf", "ftp://a/y.dpf", ""},
      {"http://a/x/y.dpf", "file:///c:/y.dpf", ""},
      {"http://a/x/y.dpf", "", ""},
      {"http://a/x/y.dpf", "#only", ""},
      {"http://a/x/y.dpf", "/z\r\nX-Injected: 1", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedirectTarget(c.url, c.location), c.target) << c.url << " + " << c.location;
  }
}

// Two, three or four slashes may follow "file:". A drive letter gives a local path, a host
// followed by a share gives a UNC path, and "ab", which has no slash after it, stays a plain name.
TEST(FileUrlTest, GivesLocalAndUncPaths) {
  const struct {
    const char* url;
    const char* path;
  } cases[] = {
      {"file:///C:/a/b.dpf", "C:\\a\\b.dpf"},
      {"file://C:/a/b.dpf", "C:\\a\\b.dpf"},
      {"file://srv/share/b.dpf", "\\\\srv\\share\\b.dpf"},
      {"file:////srv/share/b.dpf", "\\\\srv\\share\\b.dpf"},
      {"\\\\srv\\share\\b.dpf", "\\\\srv\\share\\b.dpf"},
      {"file://ab", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileURLToPath(c.url), c.path) << c.url;
  EXPECT_TRUE(IsFileUrl("file://x"));
  EXPECT_TRUE(IsFileUrl("\\\\srv\\x"));
  // The scheme is compared with case, so upper case does not count as a file URL.
  EXPECT_FALSE(IsFileUrl("FILE://x"));
  EXPECT_FALSE(IsFileUrl("http://x"));
}

TEST(PackageUrlTest, ComposesPackageAndDirectUrls) {
  EXPECT_EQ(PackageURL("http://srv/pkgs", "core.dpf"), "http://srv/pkgs/core.dpf");
  EXPECT_EQ(PackageURL("http://srv/pkgs/", "core.dpf"), "http://srv/pkgs/core.dpf");
  // With an empty base no slash is put in front, which leaves the bare name.
  EXPECT_EQ(PackageURL("", "core.dpf"), "core.dpf");
  EXPECT_EQ(DirectURL("http://srv/pkgs/", "sub/x.dpf"), "http://srv/pkgs/sub/x.dpf");
  // Unlike PackageURL, DirectURL joins the two texts as they are, so the base has to end with its
  // own slash.
  EXPECT_EQ(DirectURL("http://srv/pkgs", "sub/x.dpf"), "http://srv/pkgssub/x.dpf");
  // A name that holds a scheme anywhere, not just at its start, is taken as complete and the base
  // is left out.
  EXPECT_EQ(DirectURL("http://srv/pkgs/", "mirror/?u=https://o/x.dpf"), "mirror/?u=https://o/x.dpf");
  EXPECT_EQ(DirectURL("http://srv/", "file://h/s/x.dpf"), "file://h/s/x.dpf");
}

TEST(PlacementTest, PutsPackagesIntoInstallAndOtherFilesIntoTheAppDir) {
  EXPECT_TRUE(IsPackageFile("X.DPF"));
  EXPECT_TRUE(IsPackageFile("c:\\a\\core.dpf"));
  // The extension alone is no package: something has to stand before it.
  EXPECT_FALSE(IsPackageFile(".dpf"));
  EXPECT_FALSE(IsPackageFile("core.dpfx"));
  EXPECT_EQ(PackageTargetPath("C:\\Temp\\voxl", "core.dpf"), "C:\\Temp\\voxl\\install\\core.dpf");
  // The extension is matched without regard to case, but the name keeps its spelling in the path.
  EXPECT_EQ(DirectTargetPath("C:\\Temp\\voxl", "C:\\App", "http://srv/p/Core.DPF"),
            "C:\\Temp\\voxl\\install\\Core.DPF");
  EXPECT_EQ(DirectTargetPath("C:\\Temp\\voxl", "C:\\App\\", "http://srv/p/readme.txt"), "C:\\App\\readme.txt");
  EXPECT_EQ(DirectTargetPath("C:\\Temp\\voxl", "C:\\App", "http://srv/p/readme.txt"), "C:\\App\\readme.txt");
}

TEST(PlacementTest, RefusesNamesThatLeaveTheirFolder) {
  // An empty path is the refusal. On Windows "c:evil.dpf" is relative to the current folder of
  // drive C, and "core.dpf:stream" names an alternate stream of core.dpf, so neither is a plain
  // file name.
  for (const char* name : {"..\\..\\evil.dpf", "c:evil.dpf", "core.dpf:stream", "..", ".", ""}) {
    EXPECT_EQ(PackageTargetPath("C:\\Temp\\voxl", name), "") << name;
  }
  // Only forward slashes split the URL, so the last segment of the first case is "a\..\..\x.exe".
  // Joined to C:\App it would resolve to C:\x.exe, outside the folder.
  for (const char* url : {"http://srv/a\\..\\..\\x.exe", "http://srv/..", "http://srv/", "http://srv/x:y"}) {
    EXPECT_EQ(DirectTargetPath("C:\\Temp\\voxl", "C:\\App", url), "") << url;
  }
}

}  // namespace
}  // namespace wexlor
