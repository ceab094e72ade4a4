// The one pump: what ends a wait, and what it leaves in the queue.
#include "framework/message_wait.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/unique_resource.h"

namespace fw {
namespace {

// A message waiting for the thread's own loop, removed if there.
bool TakeWaiting(UINT message) {
  MSG found;
  return ::PeekMessageA(&found, nullptr, message, message, PM_REMOVE) != FALSE;
}

TEST(MessageWaitTest, ClosingMessagesEndTheWaitAndStayQueued) {
  // A message-only window of a system class: it is never shown and just gives the posted messages
  // a target.
  const UniqueWindow window(::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                              nullptr, nullptr));
  ASSERT_TRUE(window);
  const struct {
    const char* name;
    UINT message;
    // The system uses the low four bits of a WM_SYSCOMMAND wParam. SC_CLOSE | 2 is 0xF062, which
    // equals SC_CLOSE (0xF060) only once those bits are masked off.
    WPARAM wparam;
    bool closing;
  } cases[] = {
      {"quit", WM_QUIT, 0, true},           {"destroy", WM_DESTROY, 0, true},
      {"nc destroy", WM_NCDESTROY, 0, true}, {"close box", WM_SYSCOMMAND, SC_CLOSE | 2, true},
      {"minimise", WM_SYSCOMMAND, SC_MINIMIZE, false}, {"user", WM_USER + 7, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Behind an ordinary message, which the wait dispatches.
    ASSERT_TRUE(::PostMessageA(window.get(), WM_USER + 1, 0, 0));
    ASSERT_TRUE(::PostMessageA(window.get(), c.message, c.wparam, 0));
    WaitOptions options;
    options.timeout_ms = 300;
    options.leave = IsClosingMessage;
    // The condition never holds, so only the leave test or the 300 ms limit can end the wait.
    const WaitOutcome outcome = WaitWithMessages([] { return false; }, options);
    EXPECT_EQ(outcome, c.closing ? WaitOutcome::kLeft : WaitOutcome::kTimedOut);
    // Also empties the queue for the next case: a closing message is still there and is removed,
    // while another one was already dispatched by the wait.
    EXPECT_EQ(TakeWaiting(c.message), c.closing);
    EXPECT_FALSE(TakeWaiting(WM_USER + 1));
  }
}

TEST(MessageWaitTest, ASignalledHandleEndsTheWaitWhileMessagesFlow) {
  // Manual reset keeps the event signalled for the later waits in this test.
  const UniqueHandle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  // Taken here because inside the lambda the call would return the other thread's id.
  const DWORD thread = ::GetCurrentThreadId();
  int hooked = 0;
  WaitOptions options;
  options.handle = event.get();
  options.timeout_ms = 10000;
  // Counts and claims WM_USER + 2 alone; for another message the && stops before the increment and
  // the hook returns false.
  options.hook = [&hooked](MSG* message) { return message->message == WM_USER + 2 && ++hooked; };
  std::thread other([&] {
    ::PostThreadMessageA(thread, WM_USER + 2, 0, 0);
    ::Sleep(50);
    ::SetEvent(event.get());
  });
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(WaitWithMessages([] { return false; }, options), WaitOutcome::kSignaled);
  other.join();
  // The event is set after about 50 ms, far below the 10000 ms limit.
  EXPECT_LT(::GetTickCount64() - start, 5000u);
  EXPECT_EQ(hooked, 1);

  // Signalled before the wait; and `done` wins over the handle.
  EXPECT_EQ(WaitWithMessages([] { return false; }, options), WaitOutcome::kSignaled);
  EXPECT_EQ(WaitWithMessages([] { return true; }, options), WaitOutcome::kDone);
}

}  // namespace
}  // namespace fw
