#include "package-handler/format/entry_names.h"

#include <gtest/gtest.h>

#include <string>

namespace package_format {
namespace {

TEST(IsSafeEntryNameTest, AcceptsOnlyPathsBelowTheDestination) {
  const std::string longest(259, 'n');
  const std::string too_long(260, 'n');
  const struct {
    std::string name;
    bool safe;
  } kCases[] = {
      // Plain files and subdirectories.
      {"viewer.dll", true},
      {"bin\\viewer.dll", true},
      {"bin/lib/viewer.dll", true},
      {"a b\\c d.txt", true},
      {" leading blank.txt", true},
      {".hidden", true},
      {"x..y", true},
      {"console.txt", true},
      {"com10.txt", true},
      {"lpt.txt", true},
      {"nul_file", true},
      {"comx", true},
      {"com0", true},
      {"\xE9t\xE9.txt", true},
      {longest, true},
      {"", false},
      {too_long, false},
      // Climbing out or naming a root, a drive or a stream.
      {"..", false},
      {".", false},
      {"..\\x", false},
      {"a\\..\\..\\x", false},
      {"a/../x", false},
      {"...", false},
      {". .", false},
      {"a\\...\\b", false},
      {"a\\ \\b", false},
      {"\\x", false},
      {"/x", false},
      {"\\\\server\\share\\x", false},
      {"c:x", false},
      {"c:\\x", false},
      {"file.txt:stream", false},
      {"file.txt::$DATA", false},
      // Empty components and names Windows would change.
      {"a\\\\b", false},
      {"a//b", false},
      {"a\\", false},
      {"a/", false},
      {"name.", false},
      {"name ", false},
      {"dir.\\x", false},
      {"dir \\x", false},
      // Characters no file name may hold.
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"a\tb", false},
      {"a\x01" "b", false},
      {"a\x1F" "b", false},
      {std::string("a\0b", 3), false},
      // Devices, in any case, with an extension, in any component.
      {"CON", false},
      {"con", false},
      {"Prn.txt", false},
      {"aux.tar.gz", false},
      {"NUL", false},
      {"nul .txt", false},
      {"COM1", false},
      {"com9.log", false},
      {"LPT1", false},
      {"lpt9.dat", false},
      {"COM\xB9", false},
      {"lpt\xB2.txt", false},
      {"CONIN$", false},
      {"conout$.txt", false},
      {"bin\\nul", false},
      {"bin/aux.dll", false},
      {"con.d\\file", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace package_format
