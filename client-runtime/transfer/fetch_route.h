// The one interface between a transfer job and the route that moves its
// bytes: the socket route and the WinInet route send requests and hand back
// what arrives; the job reads heads, keeps bodies and ends the transfer.
#pragma once

#include <cstddef>
#include <string>

namespace wexlor {

// How a request ended, as its route saw it.
struct RouteEnd {
  // The reply ended without a fault the route could see (the server
  // closed, or the body was read to its end).
  bool closed = true;
  // Otherwise the failure's status code and text, which the job reports
  // unless it can resume.
  long code = 0;
  std::string text;
  // A receive error, which the job shows in a box when it does not resume.
  bool receive_failed = false;
  // The head outgrew kHeaderTextLimit.
  bool head_too_long = false;
};

// Told by a route on the job's thread, in this order per request: one head
// (unless the request failed before it), body bytes, one end.
class RouteListener {
 public:
  virtual void OnRouteHead(const std::string& head) = 0;
  virtual void OnRouteBody(const char* data, size_t length) = 0;
  virtual void OnRouteEnd(const RouteEnd& end) = 0;

 protected:
  ~RouteListener() = default;
};

class FetchRoute {
 public:
  virtual ~FetchRoute() = default;
  // Sends a GET for the route's URL with `extra_headers` (CR LF ended lines)
  // after a request the route made before, if any, was stopped. False when
  // the request cannot begin; nothing is told then.
  virtual bool Request(const std::string& extra_headers) = 0;
  // Stops the request under way; nothing more of it is told.
  virtual void Stop() = 0;
  // Whether bodies arrive without their chunked framing.
  virtual bool DecodesChunks() const = 0;
};

}  // namespace wexlor
