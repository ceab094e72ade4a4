// The connection check against listeners on loopback: answers, refusals, the
// time limit and a closing message on the caller's thread.
#include "client-runtime/transfer/connection_check.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/loopback_listener.h"

namespace wexlor {
namespace {

using testing_support::LoopbackListener;

std::string At(unsigned port, const char* path = "/x") {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

TEST(CheckConnectionTest, AnswersWhetherTheHostAndPortOfTheUrlAccept) {
  LoopbackListener listener;
  const unsigned closed = LoopbackListener::ClosedPort();
  // The third URL holds a second address in its query, with port 1: a port read from there would
  // turn TRUE into FALSE. The last has a port but an empty host.
  const struct {
    std::string url;
    BOOL alive;
  } cases[] = {
      {At(listener.port()), TRUE},
      {"https://127.0.0.1:" + std::to_string(listener.port()) + "/p", TRUE},
      {At(listener.port(), "/?u=http://127.0.0.1:1/"), TRUE},
      {At(closed), FALSE},
      {"127.0.0.1:" + std::to_string(listener.port()), FALSE},  // no "/"
      {"http://:" + std::to_string(listener.port()) + "/", FALSE},
  };
  for (const auto& c : cases) {
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(CheckConnection(c.url, 30), c.alive) << c.url;
    // Far below the 30 seconds allowed, so the answer comes from the connect or the URL and not
    // from the time limit.
    EXPECT_LT(::GetTickCount64() - start, 5000u) << c.url;
  }
}

TEST(CheckConnectionTest, GivesUpAfterItsTimeLimit) {
  LoopbackListener listener(1);
  // With the queue full a further connect is neither accepted nor refused, which leaves the time
  // limit to end the check.
  listener.FillQueue();
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_FALSE(CheckConnection(At(listener.port()), 1));
  const ULONGLONG took = ::GetTickCount64() - start;
  // 900 and not 1000, because GetTickCount64 advances in coarse steps.
  EXPECT_GE(took, 900u);
  EXPECT_LT(took, 4000u);
}

TEST(CheckConnectionTest, AClosingMessageEndsTheWaitAndStaysQueued) {
  LoopbackListener listener(1);
  listener.FillQueue();
  ::PostQuitMessage(7);
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_FALSE(CheckConnection(At(listener.port()), 0));
  EXPECT_LT(::GetTickCount64() - start, 4000u);
  // The quit message must still be queued with its exit code 7, or the caller's own loop would
  // never learn of it.
  MSG message;
  ASSERT_TRUE(::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 7u);
}

}  // namespace
}  // namespace wexlor
