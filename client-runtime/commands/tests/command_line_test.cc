#include "commands/command_line.h"

#include <gtest/gtest.h>

namespace wexlor {
namespace {

TEST(UninstallCommandLineTest, FieldsFollowTheGrammar) {
  struct Case {
    const char* line;
    bool quiet;
    bool machine_wide;
    const char* product;
  };
  const Case cases[] = {
      {"-HKEYROOT HKCU -PRODUCT Demo", false, false, "Demo"},
      {"-HKEYROOT HKLM -PRODUCT My Product", false, true, "My Product"},
      // Only the exact upper-case word selects the machine.
      {"-HKEYROOT hklm -PRODUCT Demo", false, false, "Demo"},
      {"Corvane Component Deployment", false, false, "Corvane Component Deployment"},
      {"-QUIET -HKEYROOT HKLM -PRODUCT Demo", true, true, "Demo"},
      {"-QUIET Demo", true, false, "Demo"},
      // The prefix counts only at the very start and with its blank.
      {" -QUIET -HKEYROOT HKLM -PRODUCT Demo", false, true, "Demo"},
      {"-QUIET", false, false, "-QUIET"},
      {"-HKEYROOT HKLM", false, true, ""},
      {"-HKEYROOT HKLM -PRODUCT", false, true, ""},
      {"-HKEYROOT", false, false, ""},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    const UninstallCommandLine parsed = ParseUninstallCommandLine(c.line);
    EXPECT_EQ(parsed.quiet, c.quiet) << c.line;
    EXPECT_EQ(parsed.machine_wide, c.machine_wide) << c.line;
    EXPECT_EQ(parsed.product, c.product) << c.line;
  }
}

}  // namespace
}  // namespace wexlor
