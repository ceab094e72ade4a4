// Helpers of the package handler's tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/test_support.h"

namespace package_tests {

// Makes the English language module the resource handle for the whole run,
// loaded as the DLL loads it, so that messages and dialogs come from it as in
// the DLL.
class LanguageModuleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(module_.Load("Tarvik", "eng")) << "Tarvik.eng.nls is missing beside the test";
  }
  void TearDown() override { module_.reset(); }

 private:
  testing_support::LanguageModule module_;
};

// Every test executable that includes this header runs with it.
inline const ::testing::Environment* const kLanguageModuleEnvironment =
    ::testing::AddGlobalTestEnvironment(new LanguageModuleEnvironment);

inline uint32_t Load32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes.at(offset + i));
  return value;
}

inline uint64_t Load64(const std::string& bytes, size_t offset) {
  return static_cast<uint64_t>(Load32(bytes, offset + 4)) << 32 | Load32(bytes, offset);
}

// Bytes 0..size-1 cycling through a pattern that compresses.
inline std::string Content(size_t size, char seed = 'a') {
  std::string text(size, ' ');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i % 7);
  return text;
}

}  // namespace package_tests
