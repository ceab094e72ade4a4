/*
 * Turns socket events into virtual calls by way of a hidden message window. Create binds the
 * object to a thread and asks Winsock to post events to that window; WindowProc finds the object
 * in the window's user data, and Dispatch picks the handler. Notify uses the same window for the
 * caller's own codes. ConnectCancellable shares the address lookup and connect step but waits on
 * event objects instead of messages.
 */
#include "framework/event_socket.h"

#include <ws2tcpip.h>

#include <utility>

#include "framework/private_messages.h"

namespace fw {
namespace {

constexpr char kWindowClass[] = "fwEventSocketWindow";

struct WsaEventTraits {
  static WSAEVENT Invalid() { return WSA_INVALID_EVENT; }
  static bool Valid(WSAEVENT e) { return e != WSA_INVALID_EVENT; }
  static void Close(WSAEVENT e) { ::WSACloseEvent(e); }
};
using UniqueWsaEvent = UniqueResource<WSAEVENT, WsaEventTraits>;

// The IPv4 address of `host` and `port`; the Winsock error otherwise.
int Resolve(const std::string& host, unsigned port, sockaddr_in* address) {
  // Checked ahead of the cast to u_short below, which would turn 65616 into 80.
  if (port == 0 || port > 65535) return WSAEADDRNOTAVAIL;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return WSAHOST_NOT_FOUND;
  *address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  address->sin_port = htons(static_cast<u_short>(port));
  ::freeaddrinfo(found);
  return 0;
}

int ConnectTo(SOCKET s, const sockaddr_in& address) {
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  const int error = ::WSAGetLastError();
  // Both callers have made the socket non-blocking by now, so WSAEWOULDBLOCK means the connect is
  // under way.
  return error == WSAEWOULDBLOCK ? 0 : error;
}

// NOTE: the class procedure is the system's; each window is subclassed, so
// no class outlives code of a module that was unloaded.
void RegisterWindowClass() {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = ::DefWindowProcA;
  window_class.hInstance = ::GetModuleHandleA(nullptr);
  window_class.lpszClassName = kWindowClass;
  ::RegisterClassA(&window_class);  // fails harmlessly when registered already
}

}  // namespace

WinsockScope::WinsockScope() {
  WSADATA data;
  started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockScope::~WinsockScope() {
  // Winsock counts start-ups per process, so only a successful one is paired with a clean-up.
  if (started_) ::WSACleanup();
}

// Members go in reverse order of declaration: socket, window, then Winsock, which closing the
// socket still needs.
EventSocket::~EventSocket() = default;

bool EventSocket::AttachToThread() {
  // A later call keeps the first window, so the object stays bound to the thread that made it.
  if (window_) return true;
  RegisterWindowClass();
  window_.reset(::CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleA(nullptr), nullptr));
  // The object pointer goes in before the procedure is swapped, so WindowProc finds it from its
  // first message.
  if (!window_) return false;
  ::SetWindowLongPtrA(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrA(window_.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EventSocket::WindowProc));
  return true;
}

bool EventSocket::Notify(WPARAM code) { return window_ && ::PostMessageA(window_.get(), kSocketNotifyMessage, code, 0); }

bool EventSocket::Create() {
  Close();
  // Neither this failure nor that of the window sets a Winsock error, so both store one for the
  // caller.
  if (!winsock_.started()) {
    ::WSASetLastError(WSANOTINITIALISED);
    return false;
  }
  if (!AttachToThread()) {
    ::WSASetLastError(static_cast<int>(::GetLastError()));
    return false;
  }
  UniqueSocket s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!s) return false;
  // This call also switches the socket to non-blocking mode; on failure the local owner closes it.
  if (::WSAAsyncSelect(s.get(), window_.get(), kSocketEventMessage,
                       FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE) != 0) {
    return false;
  }
  socket_ = std::move(s);
  return true;
}

int EventSocket::Connect(const std::string& host, unsigned port) {
  if (!is_open()) return WSAENOTSOCK;
  sockaddr_in address{};
  const int resolved = Resolve(host, port, &address);
  return resolved ? resolved : ConnectTo(socket_.get(), address);
}

// On this non-blocking socket a full send buffer gives SOCKET_ERROR with WSAEWOULDBLOCK; OnSend
// tells when to go on.
int EventSocket::Send(const void* data, int length) {
  return ::send(socket_.get(), static_cast<const char*>(data), length, 0);
}

// A result of 0 for a non-zero `length` means the peer has closed its side. Receiving re-arms
// FD_READ, so an OnReceive that does not call this gets no further one.
int EventSocket::Receive(void* buffer, int length) {
  return ::recv(socket_.get(), static_cast<char*>(buffer), length, 0);
}

// The window stays, so Notify goes on working and Create can follow.
void EventSocket::Close() { socket_.reset(); }

void EventSocket::OnConnect(int) {}
void EventSocket::OnReceive(int) {}
void EventSocket::OnSend(int) {}
void EventSocket::OnClose(int) {}
void EventSocket::OnNotify(WPARAM) {}

LRESULT CALLBACK EventSocket::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kSocketEventMessage) {
    auto* self = reinterpret_cast<EventSocket*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self) self->Dispatch(wparam, lparam);
    return 0;
  }
  if (message == kSocketNotifyMessage) {
    auto* self = reinterpret_cast<EventSocket*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self) self->OnNotify(wparam);
    return 0;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

void EventSocket::Dispatch(WPARAM socket, LPARAM event) {
  // A notification of a socket closed since it was queued.
  if (!socket_ || static_cast<SOCKET>(socket) != socket_.get()) return;
  // No member is touched after the handler returns, so a handler may call Close or Create.
  const int error = WSAGETSELECTERROR(event);
  switch (WSAGETSELECTEVENT(event)) {
    case FD_CONNECT:
      OnConnect(error);
      break;
    case FD_READ:
      OnReceive(error);
      break;
    case FD_WRITE:
      OnSend(error);
      break;
    case FD_CLOSE:
      OnClose(error);
      break;
    default:
      break;
  }
}

int ConnectCancellable(const std::string& host, unsigned port, HANDLE cancel, DWORD timeout_ms) {
  WinsockScope winsock;
  if (!winsock.started()) return WSASYSNOTREADY;
  sockaddr_in address{};
  if (const int resolved = Resolve(host, port, &address)) return resolved;
  UniqueSocket s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  UniqueWsaEvent connected(::WSACreateEvent());
  if (!s || !connected) return ::WSAGetLastError();
  if (::WSAEventSelect(s.get(), connected.get(), FD_CONNECT) != 0) return ::WSAGetLastError();
  if (const int error = ConnectTo(s.get(), address)) return error;
  const HANDLE events[] = {connected.get(), cancel};
  // With both events set the lower index wins, so a finished connect beats a cancel; without a
  // cancel event only the first entry is waited on.
  const DWORD woke = ::WaitForMultipleObjects(cancel ? 2 : 1, events, FALSE, timeout_ms);
  if (woke == WAIT_TIMEOUT) return WSAETIMEDOUT;
  if (woke == WAIT_OBJECT_0 + 1) return WSAECANCELLED;
  WSANETWORKEVENTS happened{};
  if (::WSAEnumNetworkEvents(s.get(), connected.get(), &happened) != 0) return ::WSAGetLastError();
  return (happened.lNetworkEvents & FD_CONNECT) ? happened.iErrorCode[FD_CONNECT_BIT] : WSAETIMEDOUT;
}

}  // namespace fw
