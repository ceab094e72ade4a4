#include "framework/test_seam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/message_box.h"

namespace fw {
namespace {

// Tests swap hooks while other threads show message boxes: every call gets
// an answer from a whole hook, never from one half replaced.
TEST(TestSeam, MessageBoxHookMaySwapWhileBoxesShow) {
  const std::string long_text(1000, 'x');
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  SetMessageBoxHookForTesting([](const std::string&, const std::string&, UINT) { return IDOK; });
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      while (!stop) {
        const int answer = ShowMessageBox(nullptr, long_text, "c", MB_OK);
        if (answer != IDOK && answer != IDCANCEL) ++wrong;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    const std::string captured(200, static_cast<char>('a' + i % 26));
    SetMessageBoxHookForTesting([captured](const std::string&, const std::string&, UINT) {
      return captured.size() == 200 ? (captured[0] % 2 ? IDOK : IDCANCEL) : -1;
    });
  }
  stop = true;
  for (std::thread& caller : callers) caller.join();
  SetMessageBoxHookForTesting(nullptr);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace fw
