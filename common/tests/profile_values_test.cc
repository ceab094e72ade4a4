#include "common/profile_values.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace common {
namespace {

// The platform's profile functions fault on section names of 32767
// characters or more; such a section reads as missing.
TEST(ProfileValuesTest, OverlongSectionNamesReadAsMissing) {
  const testing_support::TempDir dir;
  const std::string long_name(33000, 'S');
  const std::string file = dir.WriteFile(
      "long.dga", "[" + long_name + "]\r\nPackage=far\r\n[Short]\r\nPackage=near\r\ndata=7\r\n");
  EXPECT_EQ(ReadProfileString(file, long_name, "Package", "none"), "none");
  EXPECT_EQ(ReadProfileInt(file, long_name, "data", -1), -1);
  EXPECT_EQ(ReadProfileString(file, "short", "package"), "near");
  EXPECT_EQ(ReadProfileInt(file, "Short", "data", -1), 7);
}

}  // namespace
}  // namespace common
