// The socket route: one HTTP/1.0 GET per request on an event-driven socket
// of the job's thread, in TLS for https, the reply's head and body handed to
// the job.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "client-runtime/transfer/fetch_route.h"
#include "client-runtime/transfer/tls_session.h"
#include "framework/event_socket.h"

namespace wexlor {

// Bytes read at most per receive call, and per receive notification, so
// that a fast server does not keep the thread from its other messages.
inline constexpr int kReceiveChunk = 4 * 1024 * 1024;
inline constexpr size_t kReceivePerNotification = 4 * kReceiveChunk;

class SocketRoute : public fw::EventSocket, public FetchRoute {
 public:
  // `request_head`: the request line and headers, each ended by CR LF,
  // without the blank line; sent in TLS to a server that shows a certificate
  // for `host` when `secure`. `url` names the request in failure texts. Not
  // owned: `listener` outlives the route.
  SocketRoute(std::string host, unsigned port, bool secure, std::string url, std::string request_head,
              RouteListener* listener);
  ~SocketRoute() override;

  bool Request(const std::string& extra_headers) override;
  void Stop() override { Close(); }
  bool DecodesChunks() const override { return false; }
  // The connection of the last request was made; in TLS, once the server's
  // certificate checked out.
  bool connected() const;
  // The text the last request sent.
  const std::string& request() const { return request_; }
  const std::string& url() const { return url_; }

 protected:
  void OnConnect(int error) override;
  void OnReceive(int error) override;
  void OnClose(int error) override;

 private:
  // Reads what the socket holds; false once the request has ended.
  bool ReceiveAvailable();
  // Bytes from the server: opened first in TLS.
  void Arrived(const char* data, size_t length);
  // Plaintext of the reply.
  void Take(const char* data, size_t length);
  // Sends all of `data`; false (and the request ended) when it cannot.
  bool SendAll(const std::string& data);
  // Whether request `serial` is still the one under way.
  bool Current(unsigned serial) const { return serial == serial_ && is_open(); }
  // The server closed, with the receive error `error` or none.
  void EndOfStream(int error);
  void End(const RouteEnd& end);
  // Ends the request with the failure of its TLS session.
  void EndTlsFailed();

  std::string host_;
  unsigned port_;
  bool secure_;
  std::string url_;
  std::string request_head_;
  RouteListener* listener_;
  std::string request_;
  std::string head_;
  bool head_complete_ = false;
  bool connected_ = false;
  unsigned serial_ = 0;  // counts requests, so that handlers see when the job made a new one
  std::vector<char> buffer_;
  std::unique_ptr<TlsSession> tls_;  // of the request under way, when secure
};

}  // namespace wexlor
