#include "testing/loopback_listener.h"

namespace testing_support {
namespace {

sockaddr_in Loopback(unsigned port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  return address;
}

}  // namespace

LoopbackListener::LoopbackListener(int backlog) {
  socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(0);
  int length = sizeof address;
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket_, backlog) == 0 &&
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    // Reached only when bind, listen and getsockname all succeed; otherwise port_ stays 0.
    port_ = ntohs(address.sin_port);
  }
}

LoopbackListener::~LoopbackListener() {
  for (const SOCKET s : waiting_) ::closesocket(s);
  ::closesocket(socket_);
}

SOCKET LoopbackListener::Accept() { return ::accept(socket_, nullptr, nullptr); }

void LoopbackListener::FillQueue() {
  constexpr int kClients = 8;
  for (int i = 0; i < kClients; ++i) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Non-blocking mode comes before connect, so a connect that stays pending returns at once and
    // the loop moves on.
    u_long non_blocking = 1;
    ::ioctlsocket(s, FIONBIO, &non_blocking);
    const sockaddr_in address = Loopback(port_);
    ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    waiting_.push_back(s);
  }
  ::Sleep(200);
}

// The temporary lives to the end of the full expression, so port() is read before the destructor
// closes the socket.
unsigned LoopbackListener::ClosedPort() { return LoopbackListener().port(); }

}  // namespace testing_support
