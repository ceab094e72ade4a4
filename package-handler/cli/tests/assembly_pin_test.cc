/*
 * Tests WithKeySet, which sets one key in named sections of an assembly text and returns the new
 * text. The comparisons are byte for byte, since line ends, comments, blank lines and other
 * sections have to survive. Where it can, a test also reads the result back through
 * PrivateProfile, so that the line written is the line a reader finds.
 */
#include "package-handler/cli/assembly_pin.h"

#include <gtest/gtest.h>

#include <string>

#include "common/private_profile.h"

namespace tarvik {
namespace {

TEST(WithKeySetTest, SetsTheKeyAndKeepsEveryOtherByte) {
  // An added line takes the line end the text uses: CRLF, LF or a lone CR. A header alone has none
  // to copy and gets CRLF. If the last line had no end, the new last line has none either.
  const struct {
    const char* what;
    const char* text;
    const char* expected;
  } kCases[] = {
      {"added after the last key, before blank lines",
       "; top\r\n[Viewer]\r\npackage=viewer.dpf\r\nclsid={1}\r\n\r\n[Other]\r\nx=1\r\n",
       "; top\r\n[Viewer]\r\npackage=viewer.dpf\r\nclsid={1}\r\nSHA256=ab\r\n\r\n[Other]\r\nx=1\r\n"},
      {"an old value replaced, any case, blanks around the key",
       "[viewer]\npackage=v.dpf\n  sha256 = old\nz=2\n",
       "[viewer]\npackage=v.dpf\nSHA256=ab\nz=2\n"},
      {"a key without '=' hides later ones, so it is the one replaced",
       "[Viewer]\nSHA256\nSHA256=old\n", "[Viewer]\nSHA256=ab\nSHA256=old\n"},
      {"only the first section of the name is read, so only it changes",
       "[Viewer]\na=1\n[Viewer]\nb=2\n", "[Viewer]\na=1\nSHA256=ab\n[Viewer]\nb=2\n"},
      {"a last line without its end", "[Viewer]\r\npackage=v.dpf",
       "[Viewer]\r\npackage=v.dpf\r\nSHA256=ab"},
      {"a header alone", "[Viewer]", "[Viewer]\r\nSHA256=ab"},
      {"keys before any header and other sections stay",
       "SHA256=top\n[Else]\nSHA256=e\n", "SHA256=top\n[Else]\nSHA256=e\n"},
      {"a header name runs to the last ']' and is trimmed",
       "[ Viewer ] ; x\nk=1\n", "[ Viewer ] ; x\nk=1\nSHA256=ab\n"},
      {"CR-only lines", "[Viewer]\rk=1\r", "[Viewer]\rk=1\rSHA256=ab\r"},
  };
  for (const auto& c : kCases) {
    const std::string result = WithKeySet(c.text, kKeySha256, {{"Viewer", "ab"}});
    EXPECT_EQ(result, c.expected) << c.what;
    // Looks for the literal header, so the cases with "[viewer]", "[ Viewer ]" and "[Else]" are
    // judged by their bytes alone.
    if (result.find("[Viewer]") != std::string::npos) {
      EXPECT_EQ(common::PrivateProfile(result).GetString("Viewer", kKeySha256), "ab")
          << c.what;
    }
  }
}

TEST(WithKeySetTest, SetsEachSectionOnce) {
  // The name "b" finds the section [B], and the header keeps its own case.
  EXPECT_EQ(WithKeySet("[A]\nx=1\n[B]\ny=2\n", kKeySha256, {{"A", "1"}, {"b", "2"}}),
            "[A]\nx=1\nSHA256=1\n[B]\ny=2\nSHA256=2\n");
  // A section that does not exist is not created.
  EXPECT_EQ(WithKeySet("[A]\nx=1\n", kKeySha256, {{"Missing", "1"}}), "[A]\nx=1\n");
}

}  // namespace
}  // namespace tarvik
