// An event-driven TCP socket: connect, receive, send and close notifications
// arrive as messages on the thread that created it, through a hidden window
// of that thread. And a blocking connect that another thread can cancel.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "framework/unique_resource.h"

namespace fw {

struct SocketTraits {
  static SOCKET Invalid() { return INVALID_SOCKET; }
  static bool Valid(SOCKET s) { return s != INVALID_SOCKET; }
  static void Close(SOCKET s) { ::closesocket(s); }
};
using UniqueSocket = UniqueResource<SOCKET, SocketTraits>;

// WSAStartup for the object's lifetime.
class WinsockScope {
 public:
  WinsockScope();
  ~WinsockScope();
  WinsockScope(const WinsockScope&) = delete;
  WinsockScope& operator=(const WinsockScope&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

class EventSocket {
 public:
  EventSocket() = default;
  // NOTE: destroy the object on the thread that called Create.
  virtual ~EventSocket();
  EventSocket(const EventSocket&) = delete;
  EventSocket& operator=(const EventSocket&) = delete;

  // A new stream socket whose notifications go to the calling thread, which
  // must pump messages. Closes an open socket first. False (the Winsock
  // error in WSAGetLastError) when it cannot be made.
  bool Create();

  // Starts connecting to `host` (a dotted IPv4 address or a name for the
  // system resolver) at `port`. 0 when connected or pending (OnConnect
  // follows); otherwise the Winsock error, WSAHOST_NOT_FOUND for a name
  // that does not resolve.
  int Connect(const std::string& host, unsigned port);

  // Plain send and recv on the socket: bytes moved or SOCKET_ERROR.
  int Send(const void* data, int length);
  int Receive(void* buffer, int length);

  // Binds the object to the calling thread without a socket, so that Notify
  // works before or without Create. False when the hidden window cannot be
  // made.
  bool AttachToThread();

  // From any thread: OnNotify(code) runs on the object's thread. False when
  // the object is bound to no thread.
  bool Notify(WPARAM code);

  // Closes the socket; notifications still queued for it are dropped.
  void Close();
  bool is_open() const { return static_cast<bool>(socket_); }

 protected:
  // Each gets the Winsock error code of the event (0 for none).
  virtual void OnConnect(int error);
  virtual void OnReceive(int error);
  virtual void OnSend(int error);
  virtual void OnClose(int error);
  virtual void OnNotify(WPARAM code);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Dispatch(WPARAM socket, LPARAM event);

  WinsockScope winsock_;
  // Declared before the socket, so the socket closes first.
  UniqueWindow window_;
  UniqueSocket socket_;
};

// Connects to `host` at `port` and closes again. Blocks until the connect
// ends, `timeout_ms` passes or another thread sets the event `cancel` (may
// be null). 0 when the connection was made; otherwise the Winsock error,
// WSAETIMEDOUT after the time-out and WSAECANCELLED when cancelled.
int ConnectCancellable(const std::string& host, unsigned port, HANDLE cancel, DWORD timeout_ms);

}  // namespace fw
