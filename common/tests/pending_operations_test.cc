#include "common/pending_operations.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace common {
namespace {

using std::string_literals::operator""s;

struct RenameCase {
  const char* name;
  std::string data;
  std::string path;
  std::string short_name;
  std::string expected;
  int matches;
};

void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.name; }

class PendingRenamesTest : public ::testing::TestWithParam<RenameCase> {};

TEST_P(PendingRenamesTest, RemovesMatchingStringsAndKeepsPairs) {
  const RenameCase& c = GetParam();
  int matches = -1;
  const std::string result = RemoveFromPendingRenames(c.data, c.path, c.short_name, &matches);
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(matches, c.matches);
  EXPECT_LE(result.size(), c.data.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingRenamesTest,
    ::testing::Values(
        RenameCase{"LongPathWithNativePrefix", "\\??\\C:\\Program Files\\X\\A.DLL\0\0"s,
                   "c:\\program files\\x\\a.dll", "c:\\progra~1\\x\\a.dll", "\0\0"s, 1},
        RenameCase{"ShortNameMatches", "\\??\\C:\\PROGRA~1\\X\\A.DLL\0\0"s,
                   "c:\\program files\\x\\a.dll", "c:\\progra~1\\x\\a.dll", "\0\0"s, 1},
        RenameCase{"KeptEntriesLowered",
                   "\\??\\C:\\Old\\B.DLL\0\\??\\C:\\New\\B.DLL\0\\??\\C:\\X\\A.DLL\0\0\0"s,
                   "c:\\x\\a.dll", "c:\\x\\a.dll",
                   "\\??\\c:\\old\\b.dll\0\\??\\c:\\new\\b.dll\0\0\0\0"s, 1},
        RenameCase{"MatchInTheMiddleKeepsLaterPairs",
                   "\\??\\c:\\a.dll\0\0\\??\\c:\\x\\a.dll\0\0\\??\\c:\\c.dll\0\\??\\c:\\d.dll\0"s,
                   "C:\\X\\A.DLL", "", "\\??\\c:\\a.dll\0\0\0\0\\??\\c:\\c.dll\0\\??\\c:\\d.dll\0"s,
                   1},
        RenameCase{"EveryOccurrenceGoes", "\\??\\c:\\x\\a.dll\0\0\\??\\c:\\x\\a.dll\0\0"s,
                   "c:\\x\\a.dll", "", "\0\0\0\0"s, 2},
        RenameCase{"PathLongerThanEntry", "a.dll\0\0"s, "c:\\x\\a.dll", "", "a.dll\0\0"s, 0},
        RenameCase{"EmptyNamesMatchNothing", "\\??\\c:\\a.dll\0\0"s, "", "",
                   "\\??\\c:\\a.dll\0\0"s, 0},
        RenameCase{"UnterminatedLastStringGetsNoTerminator", "\\??\\c:\\b.dll\0\\??\\C:\\A.DLL"s,
                   "c:\\a.dll", "", "\\??\\c:\\b.dll\0"s, 1},
        RenameCase{"EmptyList", ""s, "c:\\a.dll", "c:\\a.dll", ""s, 0}),
    [](const ::testing::TestParamInfo<RenameCase>& info) { return std::string(info.param.name); });

struct WininitAddCase {
  const char* name;
  std::string text;
  std::string expected;
};

void PrintTo(const WininitAddCase& c, std::ostream* os) { *os << c.name; }

class WininitAddTest : public ::testing::TestWithParam<WininitAddCase> {};

TEST_P(WininitAddTest, InsertsBehindRenameSection) {
  EXPECT_EQ(AddWininitDeletion(GetParam().text, "C:\\X\\A~1.DLL"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WininitAddTest,
    ::testing::Values(
        WininitAddCase{"EmptyFile", "", "\r\n[rename]\r\n\r\nNUL=C:\\X\\A~1.DLL\r\n"},
        WininitAddCase{"SectionMissingKeepsOthers", "[boot]\r\nshell=x\r\n",
                       "[boot]\r\nshell=x\r\n\r\n[rename]\r\n\r\nNUL=C:\\X\\A~1.DLL\r\n"},
        WininitAddCase{"SectionAnyCase", "[boot]\r\n[Rename]\r\nNUL=C:\\OLD.DLL\r\n",
                       "[boot]\r\n[Rename]\r\nNUL=C:\\X\\A~1.DLL\r\n\r\nNUL=C:\\OLD.DLL\r\n"}),
    [](const ::testing::TestParamInfo<WininitAddCase>& info) {
      return std::string(info.param.name);
    });

struct WininitRemoveCase {
  const char* name;
  std::string text;
  std::string path;
  std::string short_name;
  bool removed;
  std::string expected;
};

void PrintTo(const WininitRemoveCase& c, std::ostream* os) { *os << c.name; }

class WininitRemoveTest : public ::testing::TestWithParam<WininitRemoveCase> {};

TEST_P(WininitRemoveTest, RemovesExactlyOneLine) {
  const WininitRemoveCase& c = GetParam();
  std::string text = c.text;
  EXPECT_EQ(RemoveWininitLine(&text, c.path, c.short_name), c.removed);
  EXPECT_EQ(text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WininitRemoveTest,
    ::testing::Values(
        WininitRemoveCase{"MiddleLine", "[rename]\r\nNUL=C:\\A.DLL\r\nNUL=C:\\X\\B~1.DLL\r\nNUL=C:\\C.DLL\r\n",
                          "c:\\x\\b long.dll", "c:\\x\\b~1.dll", true,
                          "[rename]\r\nNUL=C:\\A.DLL\r\nNUL=C:\\C.DLL\r\n"},
        WininitRemoveCase{"LastLineWithoutBreak", "[rename]\r\nNUL=C:\\A.DLL", "c:\\a.dll", "",
                          true, "[rename]\r\n"},
        WininitRemoveCase{"FirstLineOfText", "NUL=C:\\A.DLL\r\n[rename]\r\n", "c:\\a.dll", "",
                          true, "[rename]\r\n"},
        WininitRemoveCase{"OnlyFirstOccurrence", "NUL=c:\\a.dll\r\nNUL=c:\\a.dll\r\n",
                          "c:\\a.dll", "", true, "NUL=c:\\a.dll\r\n"},
        WininitRemoveCase{"EarlierOfPathAndShortName",
                          "NUL=C:\\PROGRA~1\\A.DLL\r\nNUL=C:\\Program Files\\A.DLL\r\n",
                          "c:\\program files\\a.dll", "c:\\progra~1\\a.dll", true,
                          "NUL=C:\\Program Files\\A.DLL\r\n"},
        WininitRemoveCase{"NotListed", "[rename]\r\nNUL=C:\\A.DLL\r\n", "c:\\b.dll", "c:\\b.dll",
                          false, "[rename]\r\nNUL=C:\\A.DLL\r\n"},
        WininitRemoveCase{"EmptyNamesSearchNothing", "[rename]\r\nNUL=C:\\A.DLL\r\n", "", "",
                          false, "[rename]\r\nNUL=C:\\A.DLL\r\n"}),
    [](const ::testing::TestParamInfo<WininitRemoveCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace common
