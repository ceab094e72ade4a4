// A test program (it has the runner's start marker) that Wine "loses" at
// start-up on its first run: it ends with status 1 before main() while the
// file named by WINE_RUN_PROBE_FIRST_RUN does not exist yet. Its one test
// fails when WINE_RUN_PROBE_FAIL is set.
#include <gtest/gtest.h>

#include <cstdlib>

#include "first_run.h"

namespace {

const bool kLostAtStartUp = [] {
  const char* path = std::getenv("WINE_RUN_PROBE_FIRST_RUN");
  if (path != nullptr && FirstRun(path)) ::ExitProcess(1);
  return false;
}();

TEST(LostTestProgram, FailsWhenAsked) { EXPECT_EQ(nullptr, std::getenv("WINE_RUN_PROBE_FAIL")); }

}  // namespace
