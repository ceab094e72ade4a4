/*
 * Pins down how version texts are read, printed and compared. The parsing table gives the packed
 * fields expected for odd spellings, and the comparison table runs each pair under both rules for
 * empty texts, so one row shows where the two differ.
 */
#include "common/version.h"

#include <gtest/gtest.h>

namespace common {
namespace {

struct ParseCase {
  const char* text;
  uint32_t ms;
  uint32_t ls;
  uint32_t extra;
};

TEST(ParseVersion, ReadsComponentsTheWayPercentIDoes) {
  // The first two fields are packed 16-bit halves: "1.010.2" has octal 010, which is 8, giving
  // 0x00010008. In "-1.+2" the -1 wraps to 0xFFFFFFFF and its low half is kept, giving 0xFFFF0002.
  // In " \t7 . 8" the blank after 7 is no separator, so the 8 is never reached.
  const ParseCase cases[] = {
      {"1.2.3.4", 0x00010002, 0x00030004, 0},
      {"1, 2, 3, 4", 0x00010002, 0x00030004, 0},
      {"1,2.3,4,5", 0x00010002, 0x00030004, 5},
      {"10.0.0.1", 0x000A0000, 0x00000001, 0},
      // 08 reads as octal 0 and reading stops at the 8.
      {"1.08.0.0", 0x00010000, 0, 0},
      {"1.010.2", 0x00010008, 0x00020000, 0},
      {"0x10.1", 0x00100001, 0, 0},
      {"0XfF.0x", 0x00FF0000, 0, 0},
      // Only the low 16 bits of the first four components count.
      {"65537.0", 0x00010000, 0, 0},
      {"1.2.3.65536", 0x00010002, 0x00030000, 0},
      {"2.0.0.0.4294967295", 0x00020000, 0, 0xFFFFFFFF},
      {"2.0.0.0.4294967296", 0x00020000, 0, 0},
      {"-1.+2", 0xFFFF0002, 0, 0},
      {" \t7 . 8", 0x00070000, 0, 0},
      {"3.4b.5", 0x00030004, 0, 0},
      {"1..2", 0x00010000, 0, 0},
      {"1.2.3.4.5.6", 0x00010002, 0x00030004, 5},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"- 1", 0, 0, 0},
  };
  for (const ParseCase& c : cases) {
    const Version v = ParseVersion(c.text);
    EXPECT_EQ(v.ms, c.ms) << '"' << c.text << '"';
    EXPECT_EQ(v.ls, c.ls) << '"' << c.text << '"';
    EXPECT_EQ(v.extra, c.extra) << '"' << c.text << '"';
  }
}

TEST(ParseVersion, StopsAtEmbeddedNul) {
  // The explicit length puts the NUL and the ".3" into the string; without it the literal would
  // end at "1.2" and the test would prove nothing.
  const Version v = ParseVersion(std::string("1.2\0.3", 6));
  EXPECT_EQ(v.ms, 0x00010002u);
  EXPECT_EQ(v.ls, 0u);
}

TEST(FormatVersion, PrintsTheFourHalves) {
  EXPECT_EQ(FormatVersion(5 * 65536 + 1, 2 * 65536 + 3), "5.1.2.3");
  EXPECT_EQ(FormatVersion(0, 0), "0.0.0.0");
  EXPECT_EQ(FormatVersion(0xFFFFFFFF, 0xFFFF0000), "65535.65535.65535.0");
}

struct CompareCase {
  const char* a;
  const char* b;
  int package_handler;  // EmptyVersionRule::kOlderThanAny
  int client_runtime;   // EmptyVersionRule::kAsZero
};

TEST(CompareVersions, BothForms) {
  // "abc" against "" separates the rules: it is not empty, so it is newer under kOlderThanAny, yet
  // it parses to zeros and is equal under kAsZero.
  const CompareCase cases[] = {
      {"2.0", "2.0.0.0", 0, 0},
      {"2.0.0.0.1", "2.0.0.0", 1, 1},
      {"2.0.0.0", "2.0.0.0.1", -1, -1},
      {"65537.0", "1.0", 0, 0},
      {"1, 2, 3, 4", "1.2.3.4", 0, 0},
      {"1.08", "1.0", 0, 0},
      {"10.0.0.1", "9.9.9.9", 1, 1},
      {"1.2.3.4", "1.2.4.0", -1, -1},
      // The components compare as unsigned numbers.
      {"65535.0", "1.0", 1, 1},
      {"0.0.0.0.4294967295", "0.0.0.0.1", 1, 1},
      // Empty texts.
      {"", "0.0.0.0", -1, 0},
      {"0.0.0.0", "", 1, 0},
      {"", "", 0, 0},
      {"", "1.0", -1, -1},
      {"abc", "", 1, 0},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b, EmptyVersionRule::kOlderThanAny), c.package_handler)
        << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(CompareVersions(c.a, c.b, EmptyVersionRule::kAsZero), c.client_runtime)
        << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

}  // namespace
}  // namespace common
