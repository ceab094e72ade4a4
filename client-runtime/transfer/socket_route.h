// The socket route: one HTTP/1.0 GET per request on an event-driven socket
// of the job's thread, the reply's head and body handed to the job.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "client-runtime/transfer/fetch_route.h"
#include "framework/event_socket.h"

namespace wexlor {

// Bytes read at most per receive call, and per receive notification, so
// that a fast server does not keep the thread from its other messages.
inline constexpr int kReceiveChunk = 4 * 1024 * 1024;
inline constexpr size_t kReceivePerNotification = 4 * kReceiveChunk;

class SocketRoute : public fw::EventSocket, public FetchRoute {
 public:
  // `request_head`: the request line and headers, each ended by CR LF,
  // without the blank line. Not owned: `listener` outlives the route.
  SocketRoute(std::string host, unsigned port, std::string request_head, RouteListener* listener);

  bool Request(const std::string& extra_headers) override;
  void Stop() override { Close(); }
  bool DecodesChunks() const override { return false; }
  // The TCP connection of the last request was made.
  bool connected() const { return connected_; }
  // The text the last request sent.
  const std::string& request() const { return request_; }

 protected:
  void OnConnect(int error) override;
  void OnReceive(int error) override;
  void OnClose(int error) override;

 private:
  // Reads what the socket holds; false once the request has ended.
  bool ReceiveAvailable();
  void Take(const char* data, size_t length);
  void End(const RouteEnd& end);

  std::string host_;
  unsigned port_;
  std::string request_head_;
  RouteListener* listener_;
  std::string request_;
  std::string head_;
  bool head_complete_ = false;
  bool connected_ = false;
  unsigned serial_ = 0;  // counts requests, so that handlers see when the job made a new one
  std::vector<char> buffer_;
};

}  // namespace wexlor
