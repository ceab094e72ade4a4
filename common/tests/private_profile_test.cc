/*
 * Pins how PrivateProfile reads INI text from memory: strings, numbers and the list of section
 * names. A profile is built from the whole text and then asked by section and key; the caller's
 * default comes back when there is no such entry. Names match without regard to case or
 * surrounding blanks, and values lose a pair of quotes and are cut to 259 characters.
 */
#include "common/private_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

using namespace std::string_literals;

// The rules the differential test under Wine established, kept here for the
// sanitizer builds.
TEST(PrivateProfileTest, ReadsKeysAsThePlatformDoes) {
  // The s suffix carries the text past the NUL in cut=v, which ends that value but not the reading
  // of later lines. A lone carriage return ends a line too. A line without = is no entry, whereas
  // empty= is one and keeps the default away.
  const PrivateProfile profile(
      "top=0\r\n"
      "[Install]\r\n"
      "Per-User = 1 \r\n"
      "; note=2\r\n"
      "flag\r\n"
      "empty=\r\n"
      "quoted=\"  a b  \"\r\n"
      "half=\"open\r\n"
      "dup=first\r\n"
      "DUP=second\r\n"
      "cut=v\0w\r\n"
      "[ install ]\r\n"
      "later=3\r\n"
      "[Next]\rx=4\ry=5\n"s);
  const struct {
    const char* section;
    const char* key;
    const char* value;  // with "dflt" as the default
  } kCases[] = {
      {"", "top", "0"},
      {"Install", "per-user", "1"},
      {" INSTALL\t", " Per-User ", "1"},
      {"Install", "; note", "2"},
      {"Install", "note", "dflt"},
      {"Install", "flag", "dflt"},
      {"Install", "empty", ""},
      {"Install", "quoted", "  a b  "},
      {"Install", "half", "\"open"},
      {"Install", "dup", "first"},
      {"Install", "cut", "v"},
      {"Install", "later", "dflt"},  // a second section of the same name is not read
      {"Next", "x", "4"},
      {"Next", "y", "5"},
      {"Missing", "x", "dflt"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(profile.GetString(c.section, c.key, "dflt"), c.value) << c.section << " " << c.key;
  }
  // A default is cleaned like a stored value: trailing blanks and a pair of quotes go.
  EXPECT_EQ(profile.GetString("Install", "missing", "d  "), "d");
  EXPECT_EQ(profile.GetString("Install", "missing", "\"q\""), "q");
  EXPECT_EQ(profile.SectionNames(), (std::vector<std::string>{"Install", "install", "Next"}));
  EXPECT_TRUE(profile.HasSection("next"));
  EXPECT_FALSE(profile.HasSection(""));
  EXPECT_FALSE(profile.HasSection("Missing"));
}

TEST(PrivateProfileTest, CutsValuesAsA260CharacterBuffer) {
  const std::string v259(259, 'v');
  const PrivateProfile profile("[a]\r\nv259=" + v259 + "\r\nv300=" + std::string(300, 'w') + "\r\nq259=\"" +
                               v259 + "\"\r\nq260=\"" + v259 + "v\"\r\n");
  EXPECT_EQ(profile.GetString("a", "v259"), v259);
  EXPECT_EQ(profile.GetString("a", "v300"), std::string(259, 'w'));
  // Quoted, the value fits whole (Wine drops its last character).
  EXPECT_EQ(profile.GetString("a", "q259"), v259);
  // Quotes go before the cut; cutting first would leave an open quote and 258 characters.
  EXPECT_EQ(profile.GetString("a", "q260"), v259);
  EXPECT_EQ(profile.GetString("a", "missing", std::string(300, 'd')), std::string(259, 'd'));
}

TEST(PrivateProfileTest, ReadsNumbersAsThePlatformDoes) {
  // 0X10 stops at the capital X and gives 0. k is 2^32 + 1 and wraps to 1. abc gives 0 because the
  // entry exists, but an empty value gives the default.
  const PrivateProfile profile(
      "[n]\r\na=12abc\r\nb=-5\r\nc= 7\r\nd=0x10\r\ne=0X10\r\nf=abc\r\ng=\r\nh=\"42\"\r\ni=0o17\r\n"
      "j=0b101\r\nk=4294967297\r\nl=+8\r\nm=- 3\r\nn=0xffffffff\r\nflag\r\n");
  const struct {
    const char* key;
    int value;  // with 77 as the default
  } kCases[] = {
      {"a", 12}, {"b", -5}, {"c", 7},  {"d", 16}, {"e", 0}, {"f", 0},  {"g", 77}, {"h", 42},
      {"i", 15}, {"j", 5},  {"k", 1},  {"l", 8},  {"m", 0}, {"n", -1}, {"flag", 77}, {"missing", 77},
  };
  for (const auto& c : kCases) EXPECT_EQ(profile.GetInt("n", c.key, 77), c.value) << c.key;
}

TEST(PrivateProfileTest, FoldsTheCaseOfAccentedLetters) {
  // These are code page 1252 bytes, where the distance between cases varies: C9 to E9 is 20 hex,
  // 8A to 9A is 10 and 9F to FF is 60. One fixed offset would not do.
  const PrivateProfile profile("[\xC9t\xE9]\r\nK\xC9=1\r\n[\x8A]\r\n\x9F=2\r\n");
  EXPECT_EQ(profile.GetString("\xE9T\xC9", "k\xE9"), "1");
  EXPECT_EQ(profile.GetString("\x9A", "\xFF"), "2");
}

TEST(PrivateProfileTest, DecodesTextWithAByteOrderMark) {
  // Marked text is converted to code page 1252: the euro sign becomes byte 80, and a character
  // with no place there becomes a question mark. An odd last byte of UTF-16 is dropped.
  const std::string utf16 = "\xFF\xFE[\0a\0]\0\n\0k\0=\0\xE9\0\xAC\x20"s;
  const struct {
    const char* what;
    std::string text;
    const char* value;
  } kCases[] = {
      {"UTF-8", "\xEF\xBB\xBF[a]\nk=\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD", "\xE9\x80?"},
      {"UTF-8 cut inside a character", "\xEF\xBB\xBF[a]\nk=x\xE2\x82", "x?"},
      {"UTF-16", utf16, "\xE9\x80"},
      {"UTF-16 cut inside a character", utf16 + "x", "\xE9\x80"},
  };
  for (const auto& c : kCases) EXPECT_EQ(PrivateProfile(c.text).GetString("a", "k"), c.value) << c.what;
}

TEST(PrivateProfileTest, LongSectionNamesWork) {
  for (const size_t length : {32766, 32767, 40000, 70000}) {
    SCOPED_TRACE(length);
    const std::string name(length, 's');
    const PrivateProfile profile("[" + name + "]\r\nk=1\r\n[b]\r\nk=2\r\n");
    EXPECT_EQ(profile.GetString(name, "k"), "1");
    EXPECT_TRUE(profile.HasSection(name));
    EXPECT_FALSE(profile.HasSection(name + "s"));
    // The list keeps what fits of 65000 characters; a name cut there is
    // no section of the text.
    const std::vector<std::string>& names = profile.SectionNames();
    ASSERT_FALSE(names.empty());
    if (length + 1 < kSectionNamesSize - 1) {
      EXPECT_EQ(names, (std::vector<std::string>{name, "b"}));
    } else {
      // The two places held back are for the name's own NUL and the one that closes the list, so b
      // no longer fits.
      EXPECT_EQ(names, (std::vector<std::string>{std::string(kSectionNamesSize - 2, 's')}));
      EXPECT_EQ(profile.GetString(names[0], "k", "none"), "none");
    }
  }
}

TEST(PrivateProfileTest, CutsTheSectionListAt65000Characters) {
  std::string text;
  // Each name has 102 characters and a NUL. Of the 64999 usable places 631 whole names take 64993,
  // and the next name is cut to its first five letters, secti.
  for (int i = 0; i < 1000; ++i) text += "[section " + std::to_string(1000 + i) + std::string(90, '-') + "]\r\n";
  const PrivateProfile profile(text);
  const std::vector<std::string>& names = profile.SectionNames();
  size_t used = 0;
  for (const std::string& name : names) used += name.size() + 1;
  EXPECT_EQ(used, kSectionNamesSize - 1);
  EXPECT_LT(names.back().size(), names.front().size());
}

}  // namespace
}  // namespace common
