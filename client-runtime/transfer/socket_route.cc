#include "client-runtime/transfer/socket_route.h"

#include <wininet.h>

#include <utility>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/http_head.h"
#include "client-runtime/transfer/open_failure.h"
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

SocketRoute::SocketRoute(std::string host, unsigned port, bool secure, std::string url, std::string request_head,
                         RouteListener* listener)
    : host_(std::move(host)),
      port_(port),
      secure_(secure),
      url_(std::move(url)),
      request_head_(std::move(request_head)),
      listener_(listener) {}

SocketRoute::~SocketRoute() = default;

bool SocketRoute::connected() const {
  if (!connected_ || !tls_) return connected_;
  return tls_->state() == TlsSession::State::kOpen || tls_->state() == TlsSession::State::kClosed;
}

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
  if (!secure_) {
    SendAll(request_);
    return;
  }
  // The last request's session goes here, on a message of its own: a
  // handler of that session may have made this request.
  tls_ = std::make_unique<TlsSession>(host_);
  std::string hello;
  if (!tls_->Begin(&hello)) {
    EndTlsFailed();
    return;
  }
  SendAll(hello);
}

bool SocketRoute::SendAll(const std::string& data) {
  // What a request sends is small: a fresh socket takes it at once.
  const int sent = Send(data.data(), static_cast<int>(data.size()));
  if (sent == static_cast<int>(data.size())) return true;
  End(ConnectionFailed(sent == SOCKET_ERROR ? ::WSAGetLastError() : WSAENOBUFS));
  return false;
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
  if (Current(serial)) EndOfStream(error);
}

void SocketRoute::EndOfStream(int error) {
  if (tls_ && tls_->state() == TlsSession::State::kHandshaking) {
    // A server that leaves in the handshake speaks no TLS with us.
    End(OpenFailedEnd(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, url_));
  } else if (error) {
    End(ConnectionFailed(error));
  } else {
    End(RouteEnd());
  }
}

bool SocketRoute::ReceiveAvailable() {
  buffer_.resize(kReceiveChunk);
  const unsigned serial = serial_;
  for (size_t taken = 0; taken < kReceivePerNotification; ) {
    if (!Current(serial)) return false;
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
      EndOfStream(0);
      return false;
    }
    Arrived(buffer_.data(), static_cast<size_t>(received));
    taken += static_cast<size_t>(received);
  }
  return Current(serial);
}

void SocketRoute::Arrived(const char* data, size_t length) {
  if (!tls_) {
    Take(data, length);
    return;
  }
  const unsigned serial = serial_;
  const bool was_open = tls_->state() == TlsSession::State::kOpen;
  std::string to_send;
  const bool received = tls_->Receive(data, length, &to_send, [&](const char* plain, size_t size) {
    Take(plain, size);
    return Current(serial);
  });
  if (!Current(serial)) return;
  if (!received) {
    EndTlsFailed();
    return;
  }
  if (!to_send.empty() && !SendAll(to_send)) return;
  if (!was_open && tls_->state() == TlsSession::State::kOpen) {
    std::string sealed;
    if (!tls_->Seal(request_, &sealed)) {
      EndTlsFailed();
      return;
    }
    if (!SendAll(sealed)) return;
  }
  if (tls_->state() == TlsSession::State::kClosed) End(RouteEnd());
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
    if (!Current(serial) || length == body_start) return;
    data += body_start;
    length -= body_start;
  }
  listener_->OnRouteBody(data, length);
}

void SocketRoute::EndTlsFailed() { End(OpenFailedEnd(tls_->error(), url_)); }

void SocketRoute::End(const RouteEnd& end) {
  Close();
  listener_->OnRouteEnd(end);
}

}  // namespace wexlor
