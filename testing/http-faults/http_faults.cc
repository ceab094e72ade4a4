// A misbehaving HTTP server for the transfer tests. It listens on a free
// loopback port, writes the port and its pid to files, goes to the
// background and serves until it is killed or its lifetime ends. The first
// segment of the request path picks the fault:
//   /split-headers    headers and body one byte per send
//   /short-close      closes before Content-Length is reached
//   /reset            resets the connection in the middle of the body
//   /not-found        404 with an HTML body and a header that holds " 200 "
//   /auth             401 until Basic credentials user:secret are sent
//   /stall            reads the request and never answers
//   /trickle          the body in small pieces, 50 ms apart
//   /endless-headers  header lines that never end
//   /no-length        200 without Content-Length, ended by the close
//   /redirect         302 to /after-redirect, which answers 200 with a body
//   /cut-ranges       200 with an ETag, cut after half; honours Range with If-Range
//   /cut-no-ranges    the same, but ignores Range: every reply is 200, only
//                     one without Range is cut
//   /cut-dated        as /cut-ranges, with Last-Modified and no ETag
//   /reset-ranges     as /cut-ranges, but the cut is a reset
//   /always-cut       200 with an ETag, cut after half at every request
//   /changing         a new version of the file (and ETag) at every request,
//                     cut after half; answers any Range with 206 of its
//                     current version, ignoring If-Range
//   /seen?<target>    the heads of the requests made so far for <target>
//   /lower-length     "content-length:" in lower case, and a body cut short
//   /tight-length     "Content-Length:" without a blank, and a body cut short
//   /chunked          the body in chunks, with an extension and a trailer
//   /gzip-chunked     a Transfer-Encoding that no client here takes apart
//   /endless          200 without Content-Length and a body that never ends
//   /silent           reads the request and closes without a byte
//   /huge-length?<n>  Content-Length <n> (the query) over a short body
//   /two-lengths      two different Content-Length lines over a short body
//   /stall-body       as /cut-ranges, but the cut is a stall, not a close
//   /stall-first-body the head and then a stall at the first request for a
//                     target, the whole reply at every later one
// A query or further segments after the fault name a resource of its own,
// so tests keep apart.
//   http_faults <port file> <pid file> [lifetime seconds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/http-faults/fault_body.h"

namespace {

using namespace http_faults;

constexpr int kRequestTimeoutMs = 5000;
constexpr size_t kRequestLimit = 16 * 1024;
constexpr int kStallLimitMs = 60000;
constexpr size_t kEndlessHeadersLimit = 8 * 1024 * 1024;
// An endless body ends after this much, or when the client goes.
constexpr size_t kEndlessBodyLimit = 1024 * 1024 * 1024;

constexpr size_t kSeenLimit = 4096;
constexpr char kValidDate[] = "Tue, 15 Dec 2026 10:00:00 GMT";

// The request heads by target, and the versions of the changing files.
std::mutex g_state_lock;
std::map<std::string, std::vector<std::string>> g_seen;
std::map<std::string, unsigned> g_versions;
size_t g_seen_count = 0;

void Record(const std::string& target, const std::string& request) {
  std::lock_guard<std::mutex> hold(g_state_lock);
  if (g_seen_count >= kSeenLimit) return;
  ++g_seen_count;
  g_seen[target].push_back(request);
}

size_t SeenCount(const std::string& target) {
  std::lock_guard<std::mutex> hold(g_state_lock);
  return g_seen[target].size();
}

std::string Seen(const std::string& target) {
  std::lock_guard<std::mutex> hold(g_state_lock);
  std::string all;
  for (const std::string& request : g_seen[target]) all += request;
  return all;
}

unsigned NextVersion(const std::string& target) {
  std::lock_guard<std::mutex> hold(g_state_lock);
  return ++g_versions[target];
}

// The value of header `name` (with its colon) in `request`, "" when absent.
std::string HeaderValue(const std::string& request, const std::string& name) {
  const size_t at = request.find("\r\n" + name + " ");
  if (at == std::string::npos) return {};
  const size_t start = at + name.size() + 3;
  return request.substr(start, request.find("\r\n", start) - start);
}

// N of "Range: bytes=N-", or -1 without one.
long RangeStart(const std::string& request) {
  const std::string range = HeaderValue(request, "Range:");
  if (range.compare(0, 6, "bytes=") != 0 || range.size() < 8 || range.back() != '-') return -1;
  return std::atol(range.c_str() + 6);
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The request head, or "" when it does not arrive in time.
std::string ReadRequest(int fd) {
  std::string request;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kRequestLimit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    request.append(buffer, static_cast<size_t>(n));
  }
  return request;
}

std::string Head(const char* status, size_t length) {
  return std::string("HTTP/1.0 ") + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

std::string Base64(const std::string& text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < text.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) v |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) v |= static_cast<unsigned char>(text[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < text.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Serves `body`: the rest from the requested range as 206 when `ranges`
// and If-Range equals `validator`, else all of it as 200, cut after half
// when `cut`.
void ServeResumable(int fd, const std::string& request, const std::string& body, const std::string& validator_header,
                    const std::string& validator, bool ranges, bool cut) {
  const long from = RangeStart(request);
  const std::string type = "Content-Type: application/octet-stream\r\n" + validator_header + ": " + validator + "\r\n";
  if (ranges && from >= 0 && static_cast<size_t>(from) < body.size()) {
    SendAll(fd, "HTTP/1.0 206 Partial Content\r\n" + type + "Content-Range: bytes " + std::to_string(from) + "-" +
                    std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) +
                    "\r\nContent-Length: " + std::to_string(body.size() - from) + "\r\n\r\n" + body.substr(from));
    return;
  }
  SendAll(fd, "HTTP/1.0 200 OK\r\n" + type + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                  (cut ? body.substr(0, body.size() / 2) : body));
}

void Serve(int fd, unsigned port) {
  const std::string request = ReadRequest(fd);
  const size_t space = request.find(' ');
  const std::string target = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
  // The first segment picks the fault, so /reset/a.dpf resets as /reset does.
  const std::string path = target.substr(0, std::min(target.find('/', 1), target.find('?')));
  Record(target, request);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  if (path == "/split-headers") {
    const std::string reply = Head("200 OK", kSplitHeadersBodySize) + FaultBody(kSplitHeadersBodySize);
    for (const char c : reply) {
      if (!SendAll(fd, std::string(1, c))) break;
      Pause(1);
    }
  } else if (path == "/short-close") {
    SendAll(fd, Head("200 OK", kShortClosePromised) + FaultBody(kShortCloseSent));
  } else if (path == "/reset") {
    SendAll(fd, Head("200 OK", kResetPromised) + FaultBody(kResetSent));
    Pause(100);
    const linger abort_close{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
  } else if (path == "/not-found") {
    const std::string page = "<html><body>Not here</body></html>";
    // A header that holds " 200 " does not make the reply a success.
    SendAll(fd, "HTTP/1.0 404 Not Found\r\nX-Was: 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                    std::to_string(page.size()) +
                    "\r\n\r\n" + page);
  } else if (path == "/auth") {
    const std::string credentials = "\r\nAuthorization: Basic " + Base64(std::string(kAuthUser) + ":" + kAuthPassword);
    if (request.find(credentials + "\r\n") != std::string::npos) {
      SendAll(fd, Head("200 OK", kAfterRedirectBodySize) + FaultBody(kAfterRedirectBodySize));
    } else {
      SendAll(fd, "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"faults\"\r\nContent-Length: 0\r\n\r\n");
    }
  } else if (path == "/stall") {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, kStallLimitMs);
  } else if (path == "/trickle") {
    SendAll(fd, Head("200 OK", kTrickleBodySize));
    const std::string body = FaultBody(kTrickleBodySize);
    for (size_t at = 0; at < body.size(); at += 16) {
      if (!SendAll(fd, body.substr(at, 16))) break;
      Pause(50);
    }
  } else if (path == "/endless-headers") {
    bool open = SendAll(fd, "HTTP/1.0 200 OK\r\n");
    for (size_t sent = 0; open && sent < kEndlessHeadersLimit; sent += 64) {
      open = SendAll(fd, "X-Filler: " + std::string(52, 'x') + "\r\n");
    }
  } else if (path == "/no-length") {
    SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + FaultBody(kNoLengthBodySize));
  } else if (path == "/redirect") {
    const std::string page = "<html><body>Moved</body></html>";
    SendAll(fd, "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(port) +
                    "/after-redirect\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
                    "\r\n\r\n" + page);
  } else if (path == "/after-redirect") {
    SendAll(fd, Head("200 OK", kAfterRedirectBodySize) + FaultBody(kAfterRedirectBodySize));
  } else if (path == "/cut-ranges" || path == "/cut-dated" || path == "/reset-ranges") {
    const bool dated = path == "/cut-dated";
    const std::string validator = dated ? kValidDate : "\"v1-" + std::to_string(kResumableBodySize) + "\"";
    const bool matches = HeaderValue(request, "If-Range:") == validator;
    ServeResumable(fd, request, FaultBody(kResumableBodySize), dated ? "Last-Modified" : "ETag", validator, matches,
                   true);
    if (path == "/reset-ranges" && !matches) {
      Pause(100);
      const linger abort_close{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
    }
  } else if (path == "/cut-no-ranges") {
    ServeResumable(fd, request, FaultBody(kResumableBodySize), "ETag", "\"v1\"", false, RangeStart(request) < 0);
  } else if (path == "/always-cut") {
    ServeResumable(fd, request, FaultBody(kResumableBodySize), "ETag", "\"v1\"", false, true);
  } else if (path == "/changing") {
    const unsigned version = NextVersion(target);
    ServeResumable(fd, request, VersionedBody(kResumableBodySize, version), "ETag",
                   "\"v" + std::to_string(version) + "\"", true, true);
  } else if (path == "/lower-length" || path == "/tight-length") {
    const char* name = path == "/lower-length" ? "content-length: " : "Content-Length:";
    SendAll(fd, std::string("HTTP/1.0 200 OK\r\n") + name + std::to_string(kShortClosePromised) + "\r\n\r\n" +
                    FaultBody(kShortCloseSent));
  } else if (path == "/chunked" || path == "/gzip-chunked") {
    const std::string body = FaultBody(kChunkedBodySize);
    std::string framed;
    for (size_t at = 0, size = 1; at < body.size(); at += size, size = size * 3 + 1) {
      const std::string piece = body.substr(at, size);
      char line[32];
      std::snprintf(line, sizeof line, "%zx;ext=1\r\n", piece.size());
      framed += line + piece + "\r\n";
    }
    framed += "0\r\nX-Trailer: done\r\n\r\n";
    SendAll(fd, std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: ") +
                    (path == "/chunked" ? "chunked" : "gzip, chunked") + "\r\nConnection: close\r\n\r\n" + framed);
  } else if (path == "/endless") {
    bool open = SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
    const std::string block = FaultBody(256 * 1024);
    for (size_t sent = 0; open && sent < kEndlessBodyLimit; sent += block.size()) open = SendAll(fd, block);
  } else if (path == "/silent") {
    // Nothing: the close follows.
  } else if (path == "/huge-length") {
    SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + target.substr(target.find('?') + 1) + "\r\n\r\n" +
                    FaultBody(kShortCloseSent));
  } else if (path == "/two-lengths") {
    SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kShortCloseSent) +
                    "\r\nContent-Length: " + std::to_string(kShortClosePromised) + "\r\n\r\n" +
                    FaultBody(kShortCloseSent));
  } else if (path == "/stall-body") {
    const std::string validator = "\"s1\"";
    const bool matches = HeaderValue(request, "If-Range:") == validator;
    ServeResumable(fd, request, FaultBody(kStallBodySize), "ETag", validator, matches, true);
    if (!matches) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, kStallLimitMs);
    }
  } else if (path == "/stall-first-body") {
    const std::string body = FaultBody(kStallBodySize);
    if (SeenCount(target) > 1) {
      SendAll(fd, Head("200 OK", body.size()) + body);
    } else if (SendAll(fd, Head("200 OK", body.size()))) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, kStallLimitMs);
    }
  } else if (path == "/seen") {
    const std::string seen = Seen(target.substr(target.find('?') + 1));
    SendAll(fd, Head("200 OK", seen.size()) + seen);
  } else {
    SendAll(fd, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <port file> <pid file> [lifetime seconds]\n", argv[0]);
    return 2;
  }
  const int lifetime_s = argc > 3 ? std::atoi(argv[3]) : 900;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("http_faults");
    return 1;
  }
  const unsigned port = ntohs(address.sin_port);

  const pid_t child = fork();
  if (child < 0) return 1;
  if (child > 0) {
    std::ofstream(argv[2]) << child << "\n";
    std::ofstream(argv[1]) << port << "\n";
    return 0;
  }
  setsid();
  std::freopen("/dev/null", "r", stdin);
  std::freopen("/dev/null", "w", stdout);
  std::freopen("/dev/null", "w", stderr);
  signal(SIGPIPE, SIG_IGN);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime_s);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    const int fd = accept(listener, nullptr, nullptr);
    if (fd >= 0) std::thread(Serve, fd, port).detach();
  }
  return 0;
}
