// A listening TCP socket on 127.0.0.1 with a free port, for tests of
// connects.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "framework/event_socket.h"

namespace testing_support {

class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 8);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  unsigned port() const { return port_; }
  // Blocks until a client connects.
  SOCKET Accept();
  // Connects clients that are never accepted until the queue is full, so
  // that later connects stay pending.
  void FillQueue();

  // A port that nothing listens on: a listener's, after it is gone.
  static unsigned ClosedPort();

 private:
  fw::WinsockScope winsock_;
  SOCKET socket_ = INVALID_SOCKET;
  unsigned port_ = 0;
  std::vector<SOCKET> waiting_;
};

}  // namespace testing_support
