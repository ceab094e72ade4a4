// Notifications of the event-driven socket on its own thread, and the
// cancellable connect, against listeners on loopback.
#include "framework/event_socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/message_wait.h"
#include "framework/unique_resource.h"
#include "testing/loopback_listener.h"

namespace fw {
namespace {

// An upper bound only: a wait ends as soon as its condition holds, so a passing test rarely comes
// near it.
constexpr DWORD kTimeLimitMs = 10000;

using testing_support::LoopbackListener;

unsigned ClosedPort() { return LoopbackListener::ClosedPort(); }

// Keeps what each notification brought. The fields have no lock because the callbacks run on the
// thread that pumps messages, which is also the one that reads them.
class RecordingSocket : public EventSocket {
 public:
  std::vector<std::string> events;
  std::string received;
  bool closed = false;
  // -1 means that OnConnect has not run yet; 0 would already mean success.
  int connect_error = -1;
  DWORD thread = 0;

 protected:
  void OnConnect(int error) override {
    Note("connect");
    connect_error = error;
  }
  void OnReceive(int) override {
    Note("receive");
    char buffer[64];
    // One call takes at most 64 bytes. Appending lets a text that arrives in several pieces add
    // up.
    const int n = Receive(buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<size_t>(n));
  }
  void OnClose(int) override {
    Note("close");
    closed = true;
  }

 private:
  void Note(const char* what) {
    events.push_back(what);
    thread = ::GetCurrentThreadId();
  }
};

TEST(EventSocketTest, DeliversConnectReceiveAndCloseOnTheCreatingThread) {
  LoopbackListener listener;
  // The peer works on its own thread so that this one is free to pump.
  std::thread server([&] {
    const SOCKET peer = listener.Accept();
    ::send(peer, "hello", 5, 0);
    ::closesocket(peer);
  });
  RecordingSocket socket;
  ASSERT_TRUE(socket.Create());
  // Zero only says that the connect has started; its outcome reaches OnConnect during the pump.
  ASSERT_EQ(socket.Connect("127.0.0.1", listener.port()), 0);
  EXPECT_TRUE(PumpMessagesUntil([&] { return socket.closed; }, kTimeLimitMs));
  server.join();
  ASSERT_FALSE(socket.events.empty());
  // Only the first event is checked by position, since the data may come in more than one receive.
  EXPECT_EQ(socket.events.front(), "connect");
  EXPECT_EQ(socket.connect_error, 0);
  EXPECT_EQ(socket.received, "hello");
  EXPECT_EQ(socket.thread, ::GetCurrentThreadId());
}

TEST(EventSocketTest, ReportsARefusedConnectAndRefusesWhatCannotStart) {
  RecordingSocket socket;
  ASSERT_TRUE(socket.Create());
  // A refusal is not known yet at this point, so the call still returns 0.
  ASSERT_EQ(socket.Connect("localhost", ClosedPort()), 0);
  EXPECT_TRUE(PumpMessagesUntil([&] { return socket.connect_error != -1; }, kTimeLimitMs));
  EXPECT_EQ(socket.connect_error, WSAECONNREFUSED);

  ASSERT_TRUE(socket.Create());
  // These errors come straight from Connect, with nothing pumped.
  EXPECT_EQ(socket.Connect("", 80), WSAHOST_NOT_FOUND);
  EXPECT_EQ(socket.Connect("127.0.0.1", 0), WSAEADDRNOTAVAIL);
  socket.Close();
  // After Close there is no socket to connect, so even a usable address and port fail.
  EXPECT_EQ(socket.Connect("127.0.0.1", 80), WSAENOTSOCK);
}

TEST(EventSocketTest, DropsNotificationsOfAClosedSocket) {
  LoopbackListener listener;
  RecordingSocket socket;
  ASSERT_TRUE(socket.Create());
  ASSERT_EQ(socket.Connect("127.0.0.1", listener.port()), 0);
  const SOCKET peer = listener.Accept();
  ::send(peer, "late", 4, 0);
  ::Sleep(100);
  // Nothing has been pumped since Connect, so notifications for the connect and the data can still
  // be waiting when the socket closes.
  socket.Close();
  // The condition never holds, so this pumps for the full 300 ms and gives any leftover
  // notification time to show up.
  PumpMessagesUntil([] { return false; }, 300);
  ::closesocket(peer);
  EXPECT_TRUE(socket.received.empty());
  EXPECT_FALSE(socket.closed);
}

TEST(ConnectCancellableTest, ConnectsAndRefuses) {
  LoopbackListener listener;
  EXPECT_EQ(ConnectCancellable("127.0.0.1", listener.port(), nullptr, kTimeLimitMs), 0);
  EXPECT_EQ(ConnectCancellable("127.0.0.1", ClosedPort(), nullptr, kTimeLimitMs), WSAECONNREFUSED);
  EXPECT_EQ(ConnectCancellable("", 80, nullptr, kTimeLimitMs), WSAHOST_NOT_FOUND);
}

TEST(ConnectCancellableTest, AnotherThreadCancelsAPendingConnect) {
  // A listener whose queue is full leaves further connects pending.
  LoopbackListener listener(1);
  listener.FillQueue();
  // Manual reset: once set, the event stays set.
  UniqueHandle cancel(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::thread canceller([&] {
    ::Sleep(300);
    ::SetEvent(cancel.get());
  });
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(ConnectCancellable("127.0.0.1", listener.port(), cancel.get(), kTimeLimitMs), WSAECANCELLED);
  // The cancel comes after about 300 ms and the limit is 10000 ms, so a time below 5000 shows that
  // the event ended the wait.
  EXPECT_LT(::GetTickCount64() - start, 5000u);
  canceller.join();
  // The queue is still full, and without a cancel handle only the 300 ms limit can end this
  // connect.
  EXPECT_EQ(ConnectCancellable("127.0.0.1", listener.port(), nullptr, 300), WSAETIMEDOUT);
}

}  // namespace
}  // namespace fw
