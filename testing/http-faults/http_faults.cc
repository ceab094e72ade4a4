// A misbehaving HTTP server for the transfer tests. It listens on a free
// loopback port, writes the port and its pid to files, goes to the
// background and serves until it is killed or its lifetime ends. The first
// segment of the request path picks the fault:
//   /split-headers    headers and body one byte per send
//   /short-close      closes before Content-Length is reached
//   /reset            resets the connection in the middle of the body
//   /not-found        404 with an HTML body
//   /auth             401 until Basic credentials user:secret are sent
//   /stall            reads the request and never answers
//   /trickle          the body in small pieces, 50 ms apart
//   /endless-headers  header lines that never end
//   /no-length        200 without Content-Length, ended by the close
//   /redirect         302 to /after-redirect, which answers 200 with a body
//   http_faults <port file> <pid file> [lifetime seconds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "testing/http-faults/fault_body.h"

namespace {

using namespace http_faults;

constexpr int kRequestTimeoutMs = 5000;
constexpr size_t kRequestLimit = 16 * 1024;
constexpr int kStallLimitMs = 60000;
constexpr size_t kEndlessHeadersLimit = 8 * 1024 * 1024;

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

void Serve(int fd, unsigned port) {
  const std::string request = ReadRequest(fd);
  const size_t space = request.find(' ');
  const std::string target = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
  // The first segment picks the fault, so /reset/a.dpf resets as /reset does.
  const std::string path = target.substr(0, target.find('/', 1));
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
    SendAll(fd, "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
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
