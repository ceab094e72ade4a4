// Test entry point: one single-threaded apartment for the whole run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/apartment.h"

namespace {

// Tells tools/wine-run.sh that Wine got this program going: a program that
// ends before this file exists was lost at start-up and is run again.
void WriteStartMarker() {
  if (const char* path = std::getenv("WINE_RUN_START_MARKER")) {
    const HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  WriteStartMarker();
  ::testing::InitGoogleTest(&argc, argv);
  const fw::ApartmentScope apartment;
  return RUN_ALL_TESTS();
}
