#include "client-runtime/transfer/socket_route.h"

#include <utility>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/http_head.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

RouteEnd ConnectionFailed(int error) {
  RouteEnd end;
  end.closed = false;
  end.code = error;
  end.text = fw::LoadResourceString(IDS_CONNECT_FAILED);
  return end;
}

}  // namespace

SocketRoute::SocketRoute(std::string host, unsigned port, std::string request_head, RouteListener* listener)
    : host_(std::move(host)), port_(port), request_head_(std::move(request_head)), listener_(listener) {}

bool SocketRoute::Request(const std::string& extra_headers) {
  ++serial_;
  connected_ = false;
  head_.clear();
  head_complete_ = false;
  request_ = request_head_ + extra_headers + "\r\n";
  return Create() && Connect(host_, port_) == 0;
}

void SocketRoute::OnConnect(int error) {
  if (error) {
    End(ConnectionFailed(error));
    return;
  }
  connected_ = true;
  if (Send(request_.data(), static_cast<int>(request_.size())) == SOCKET_ERROR) {
    End(ConnectionFailed(::WSAGetLastError()));
  }
}

// NOTE: a new socket may get the handle of the one closed before it, and with
// it that socket's last queued notifications, which come before its connect.
void SocketRoute::OnReceive(int) {
  if (connected_) ReceiveAvailable();
}

void SocketRoute::OnClose(int error) {
  if (!connected_) return;
  // Data may still wait in the socket when the close is reported.
  const unsigned serial = serial_;
  while (ReceiveAvailable()) {
  }
  // Unless the last bytes ended the request, or the job made a new one.
  if (serial != serial_ || !is_open()) return;
  if (error) {
    End(ConnectionFailed(error));
  } else {
    End(RouteEnd());
  }
}

bool SocketRoute::ReceiveAvailable() {
  buffer_.resize(kReceiveChunk);
  const unsigned serial = serial_;
  for (size_t taken = 0; taken < kReceivePerNotification; ) {
    if (serial != serial_ || !is_open()) return false;
    const int received = Receive(buffer_.data(), kReceiveChunk);
    if (received == SOCKET_ERROR) {
      const int error = ::WSAGetLastError();
      if (error == WSAEWOULDBLOCK) return false;
      RouteEnd end = ConnectionFailed(error);
      end.receive_failed = true;
      End(end);
      return false;
    }
    if (received == 0) {
      End(RouteEnd());
      return false;
    }
    Take(buffer_.data(), static_cast<size_t>(received));
    taken += static_cast<size_t>(received);
  }
  return serial == serial_ && is_open();
}

void SocketRoute::Take(const char* data, size_t length) {
  if (!head_complete_) {
    const size_t gathered = head_.size();
    head_.append(data, length);
    const size_t end = HeadEnd(head_, gathered);
    if ((end == std::string::npos ? head_.size() : end) > kHeaderTextLimit) {
      RouteEnd too_long;
      too_long.closed = false;
      too_long.head_too_long = true;
      End(too_long);
      return;
    }
    if (end == std::string::npos) return;
    head_.resize(end);
    head_complete_ = true;
    const size_t body_start = end - gathered;
    const unsigned serial = serial_;
    listener_->OnRouteHead(head_);
    // The listener may have ended this request.
    if (serial != serial_ || !is_open() || length == body_start) return;
    data += body_start;
    length -= body_start;
  }
  listener_->OnRouteBody(data, length);
}

void SocketRoute::End(const RouteEnd& end) {
  Close();
  listener_->OnRouteEnd(end);
}

}  // namespace wexlor
