// A test program (it has the runner's start marker) that Wine "loses" on its
// first run, the way Wine does:
//   WINE_RUN_PROBE_FIRST_RUN=<file>  it ends with status 1 before main()
//   WINE_RUN_PROBE_X_ERROR=<file>    its test ends it with status 1 after
//                                    printing Xlib's BadMatch report for CreateGC
// while <file> does not exist yet. Its test fails when WINE_RUN_PROBE_FAIL is set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tools/tests/first_run.h"

namespace {

bool FirstRunOf(const char* variable) {
  const char* path = std::getenv(variable);
  return path != nullptr && FirstRun(path);
}

const bool kLostAtStartUp = [] {
  if (FirstRunOf("WINE_RUN_PROBE_FIRST_RUN")) ::ExitProcess(1);
  return false;
}();

TEST(LostTestProgram, FailsWhenAsked) {
  if (FirstRunOf("WINE_RUN_PROBE_X_ERROR")) {
    std::fputs("X Error of failed request:  BadMatch (invalid parameter attributes)\n"
               "  Major opcode of failed request:  55 (X_CreateGC)\n", stderr);
    std::fflush(stderr);
    ::ExitProcess(1);
  }
  EXPECT_EQ(nullptr, std::getenv("WINE_RUN_PROBE_FAIL"));
}

}  // namespace
