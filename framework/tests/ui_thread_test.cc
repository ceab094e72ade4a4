// The thread's exception boundary: an exception anywhere in its work ends
// the work, is reported once, and the exit path runs all the same.
#include "framework/ui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace fw {
namespace {

enum class ThrowIn { kNothing, kInit, kIdle };

class ThrowingThread : public UiThread {
 public:
  explicit ThrowingThread(ThrowIn where) : where_(where) {}
  std::atomic<int> exits{0};
  // Needs no atomic: the thread writes it and the test reads it only after Wait() returned true.
  std::string reported;

 protected:
  bool InitInstance() override {
    if (where_ == ThrowIn::kInit) throw std::runtime_error("init");
    return true;
  }
  bool OnIdle(int) override {
    if (where_ == ThrowIn::kIdle) throw std::runtime_error("idle");
    ::PostQuitMessage(0);
    // False lets the loop reach GetMessageA, which returns 0 for the quit just posted.
    return false;
  }
  // Appends, so a second report of one exception would read "initinit" and fail the comparison.
  void OnUnhandledException(const char* what) override { reported += what; }
  DWORD ExitInstance() override {
    ++exits;
    // Differs from the base class's 0, so the exit code proves this override ran.
    return 7;
  }

 private:
  ThrowIn where_;
};

TEST(UiThreadTest, AnExceptionEndsTheWorkAndTheExitPathRuns) {
  const struct {
    ThrowIn where;
    const char* reported;
  } cases[] = {{ThrowIn::kNothing, ""}, {ThrowIn::kInit, "init"}, {ThrowIn::kIdle, "idle"}};
  for (const auto& c : cases) {
    // Each case needs a new object, as Start() refuses one that already holds a handle.
    ThrowingThread thread(c.where);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Wait(10000)) << c.reported;
    DWORD code = 0;
    ASSERT_TRUE(::GetExitCodeThread(thread.handle(), &code));
    EXPECT_EQ(code, 7u) << c.reported;
    EXPECT_EQ(thread.exits, 1) << c.reported;
    EXPECT_EQ(thread.reported, c.reported);
  }
}

}  // namespace
}  // namespace fw
