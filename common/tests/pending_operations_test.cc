/*
 * Checks the editing of two lists of pending file operations, both held in memory. The first is
 * UTF-16 text of NUL-terminated strings taken in pairs, source then target, where an empty target
 * means deletion. The second is INI text whose [rename] section deletes a file with a line
 * NUL=path. The removal functions change the text in place, ask a predicate which paths are meant
 * and return how many entries went.
 */
#include "common/pending_operations.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace common {
namespace {

using std::string_literals::operator""s;

struct PendingCase {
  const char* name;
  std::u16string data;
  std::u16string expected;
  // Counts pairs, not strings: a deletion is a path and an empty string, so two terminators go
  // with each.
  size_t removed;
};

void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.name; }

class PendingDeletionsTest : public ::testing::TestWithParam<PendingCase> {};

// `ours` is the whole path C:\X\A.DLL in this exact spelling.
TEST_P(PendingDeletionsTest, RemovesOnlyWholeDeletionPairsOfOurs) {
  const PendingCase& c = GetParam();
  std::u16string data = c.data;
  EXPECT_EQ(RemovePendingDeletions(&data, [](std::u16string_view path) {
              return path == u"C:\\X\\A.DLL";
            }),
            c.removed);
  EXPECT_TRUE(data == c.expected);
}

// The s suffix keeps the NULs inside a literal; without it the text would end at the first one. In
// NativePrefixAndListEnd the path's NUL and the empty target's NUL go, and the third, which ends
// the list, stays. The last string of UnterminatedTailStays is no whole pair, so it stays although
// its path matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, PendingDeletionsTest,
    ::testing::Values(
        PendingCase{"NativePrefixAndListEnd", u"\\??\\C:\\X\\A.DLL\0\0\0"s, u"\0"s, 1},
        PendingCase{"WithoutPrefix", u"a\0b\0C:\\X\\A.DLL\0\0"s, u"a\0b\0"s, 1},
        PendingCase{"EveryDeletionGoes",
                    u"\\??\\C:\\X\\A.DLL\0\0k\0\0\\??\\C:\\X\\A.DLL\0\0"s, u"k\0\0"s, 2},
        PendingCase{"RenameOfOursStays", u"\\??\\C:\\X\\A.DLL\0\\??\\C:\\Y.DLL\0"s,
                    u"\\??\\C:\\X\\A.DLL\0\\??\\C:\\Y.DLL\0"s, 0},
        PendingCase{"RenameToOursStays", u"\\??\\C:\\T.DLL\0!\\??\\C:\\X\\A.DLL\0"s,
                    u"\\??\\C:\\T.DLL\0!\\??\\C:\\X\\A.DLL\0"s, 0},
        PendingCase{"LongerPathStays", u"\\??\\D:\\C:\\X\\A.DLL\0\0"s,
                    u"\\??\\D:\\C:\\X\\A.DLL\0\0"s, 0},
        PendingCase{"UnterminatedTailStays", u"\\??\\C:\\X\\A.DLL\0\0\\??\\C:\\X\\A.DLL"s,
                    u"\\??\\C:\\X\\A.DLL"s, 1},
        PendingCase{"EmptyList", u""s, u""s, 0}),
    [](const ::testing::TestParamInfo<PendingCase>& info) { return std::string(info.param.name); });

TEST(PendingDeletions, PathsLoseTheirPrefix) {
  // Three pairs: C:\A with an empty target, C:\B renamed to C:\C, and D with an empty target. Only
  // the first and last are deletions, and D, which has no prefix, comes back unchanged.
  const std::u16string data = u"\\??\\C:\\A\0\0C:\\B\0\\??\\C:\\C\0D\0\0"s;
  const auto deletions = FindPendingDeletions(data);
  ASSERT_EQ(deletions.size(), 2u);
  EXPECT_TRUE(deletions[0].path == u"C:\\A");
  EXPECT_TRUE(deletions[1].path == u"D");
}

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

// An existing section gets the new line first, ahead of OLD.DLL, and its header keeps its
// spelling. Without one, a [rename] header is appended behind the old text.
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
  size_t removed;
  std::string expected;
};

void PrintTo(const WininitRemoveCase& c, std::ostream* os) { *os << c.name; }

class WininitRemoveTest : public ::testing::TestWithParam<WininitRemoveCase> {};

// `ours` is the whole path c:\x\a.dll in this exact spelling.
TEST_P(WininitRemoveTest, RemovesOnlyNulLinesOfRename) {
  const WininitRemoveCase& c = GetParam();
  std::string text = c.text;
  EXPECT_EQ(RemoveWininitDeletions(&text, [](std::string_view path) { return path == "c:\\x\\a.dll"; }),
            c.removed);
  EXPECT_EQ(text, c.expected);
}

// The predicate compares exactly, so the case with blanks passes only if the path arrives trimmed.
// A removed line takes its own line break along, while the break before an unterminated last line
// stays. The left side of a line is the target, so c:\x\a.dll as a key is a rename, not a
// deletion.
INSTANTIATE_TEST_SUITE_P(
    Cases, WininitRemoveTest,
    ::testing::Values(
        WininitRemoveCase{"MiddleLine", "[rename]\r\nNUL=C:\\A.DLL\r\nNUL=c:\\x\\a.dll\r\nNUL=C:\\C.DLL\r\n",
                          1, "[rename]\r\nNUL=C:\\A.DLL\r\nNUL=C:\\C.DLL\r\n"},
        WininitRemoveCase{"LastLineWithoutBreak", "[rename]\r\nNUL=C:\\A.DLL\r\nNUL=c:\\x\\a.dll", 1,
                          "[rename]\r\nNUL=C:\\A.DLL\r\n"},
        WininitRemoveCase{"KeyAndSectionInAnyCaseWithBlanks",
                          "[Rename]\r\n nul = c:\\x\\a.dll \r\n", 1, "[Rename]\r\n"},
        WininitRemoveCase{"EveryLineOfOurs", "[rename]\r\nNUL=c:\\x\\a.dll\r\nNUL=c:\\x\\a.dll\r\n",
                          2, "[rename]\r\n"},
        WininitRemoveCase{"OtherSectionsStay",
                          "[boot]\r\nNUL=c:\\x\\a.dll\r\nshell=c:\\x\\a.dll\r\n[rename]\r\n", 0,
                          "[boot]\r\nNUL=c:\\x\\a.dll\r\nshell=c:\\x\\a.dll\r\n[rename]\r\n"},
        WininitRemoveCase{"RenamesAndLongerPathsStay",
                          "[rename]\r\nc:\\x\\a.dll=c:\\tmp\\a.new\r\nNUL=c:\\x\\a.dll.old\r\n", 0,
                          "[rename]\r\nc:\\x\\a.dll=c:\\tmp\\a.new\r\nNUL=c:\\x\\a.dll.old\r\n"},
        WininitRemoveCase{"SectionEnds", "[rename]\r\n[boot]\r\nNUL=c:\\x\\a.dll\r\n", 0,
                          "[rename]\r\n[boot]\r\nNUL=c:\\x\\a.dll\r\n"}),
    [](const ::testing::TestParamInfo<WininitRemoveCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace common
