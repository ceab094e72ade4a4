/*
 * Checks that log lines written at the same time by several threads, through two objects open on
 * one file, arrive whole and after the existing text. A null or unopened log must swallow its
 * lines.
 */
#include "common/log_file.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace common {
namespace {

using testing_support::ReadFileText;
using testing_support::TempDir;

// Two objects on one file, each used by two threads: every line arrives whole,
// after what the file held already.
TEST(LogFile, LinesOfThreadsAndObjectsNeverMix) {
  TempDir temp;
  const std::string path = temp.WriteFile("trace.txt", "before\r\n");
  constexpr int kLines = 200;
  LogFile first(path);
  LogFile second(path);
  ASSERT_TRUE(first.is_open());
  ASSERT_TRUE(second.is_open());
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    // Writers 1 and 3 share `first`, 0 and 2 share `second`, so both kinds of contention occur.
    LogFile* log = w % 2 ? &first : &second;
    writers.emplace_back([log, w] {
      for (int i = 0; i < kLines; ++i) LogLine(log, "writer %d line %03d %s\r\n", w, i, "xxxxxxxxxxxxxxxx");
    });
  }
  for (std::thread& writer : writers) writer.join();

  // Both logs are still open here, so the lines must have reached the file without a close.
  const std::string text = ReadFileText(path);
  ASSERT_EQ(text.compare(0, 8, "before\r\n"), 0);
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < kLines; ++i) {
      char line[64];
      snprintf(line, sizeof(line), "writer %d line %03d xxxxxxxxxxxxxxxx\r\n", w, i);
      EXPECT_NE(text.find(line), std::string::npos) << line;
    }
  }
  // All lines are equally long, so the exact total rules out repeated or stray text.
  EXPECT_EQ(text.size(), 8 + 4 * kLines * std::string("writer 0 line 000 xxxxxxxxxxxxxxxx\r\n").size());
}

TEST(LogFile, NullOrUnopenedLogWritesNothing) {
  LogLine(nullptr, "ignored %d\r\n", 1);
  LogFile nowhere("");
  EXPECT_FALSE(nowhere.is_open());
  LogLine(&nowhere, "ignored %d\r\n", 2);
}

}  // namespace
}  // namespace common
