// Ostrel: answers every TCP connection that sends something with an HTTP
// reply whose HTML body is the client's IPv4 address.
//
// One poll loop serves all connections. A connection is held until its
// first bytes arrive, it ends, or 10 seconds pass; at most
// kMaxHeldConnections are held, and a new connection past that closes the
// oldest held one.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint16_t kDefaultPort = 80;
constexpr size_t kBufferSize = 4096;
constexpr size_t kBodySize = 64;  // fits "<HTML>255.255.255.255</HTML>\r\n"
constexpr int64_t kFirstBytesWaitMs = 10000;
constexpr size_t kMaxHeldConnections = 512;
// Descriptors besides held connections: listening socket, log socket, spare.
constexpr rlim_t kReservedDescriptors = 16;
constexpr int kAcceptBatch = 64;
// How long accepting rests when the system runs out of descriptors or memory.
constexpr int kAcceptPauseMs = 100;
constexpr uint16_t kLogError = LOG_ERR;
constexpr uint16_t kLogInfo = LOG_INFO;
constexpr char kUsage[] = "Ostrel [?] [-p tcp_port_number]\n";

int fd = -1;  // listening socket
char msg[kBufferSize];
volatile sig_atomic_t terminated = 0;

void LogMessage(uint16_t priority, const char* text) {
  syslog(priority, "%s", text);
}

// Formats into `msg` and logs it.
__attribute__((format(printf, 2, 3))) void LogFormatted(uint16_t priority,
                                                        const char* format,
                                                        ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(msg, sizeof msg, format, args);
  va_end(args);
  LogMessage(priority, msg);
}

// Logs `text` as an error and ends the program.
[[noreturn]] void Fail(const char* text) {
  LogMessage(kLogError, text);
  exit(0);
}

// Returns false when the arguments ask for (or deserve) the usage line.
bool ParseArguments(int argc, char** argv, uint16_t* port) {
  if (argc == 1) {
    *port = kDefaultPort;
    return true;
  }
  if (argc == 3 && strcmp(argv[1], "-p") == 0) {
    *port = static_cast<uint16_t>(atoi(argv[2]));
    return true;
  }
  return false;
}

// The parent exits at once; only the child returns.
void Detach() {
  const pid_t child = fork();
  if (child < 0) Fail("Unable to fork child process");
  if (child > 0) exit(0);
}

// Touches only the flag and the listening socket: closing `fd` makes the
// pending poll or the next accept fail, which ends the service loop.
void sigService(int) {
  terminated = 1;
  close(fd);
}

// Whatever the starter left open (pipes, sockets, files) is not ours to keep.
void CloseInheritedDescriptors() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
  if (close_range(STDERR_FILENO + 1, ~0U, 0) == 0) return;
#endif
  const long limit = sysconf(_SC_OPEN_MAX);
  for (long descriptor = STDERR_FILENO + 1; descriptor < limit; ++descriptor) {
    close(static_cast<int>(descriptor));
  }
}

void LeaveTerminal() {
  signal(SIGHUP, SIG_IGN);
  // A client that resets its connection must not end the daemon on send.
  signal(SIGPIPE, SIG_IGN);
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  close(STDERR_FILENO);
  CloseInheritedDescriptors();
}

// Without SA_RESTART, so that TERM interrupts the poll.
void InstallTermHandler() {
  struct sigaction term = {};
  term.sa_handler = sigService;
  sigemptyset(&term.sa_mask);
  if (sigaction(SIGTERM, &term, nullptr) != 0) {
    Fail("Unable to set signal-service-routine for TERM signal");
  }
}

void StartListening(uint16_t port) {
  fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) Fail("Failed to create TCP socket, program exit");
  // A restart must not wait for the last run's connections to leave
  // TIME_WAIT.
  const int reuse = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  // A client that gives up between poll and accept must not block accept.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    LogFormatted(kLogError, "Unable to bind at TCP port #: %d, program exit",
                 port);
    exit(0);
  }
  listen(fd, SOMAXCONN);
  LogFormatted(kLogInfo, "Listening for request on TCP port %d", port);
}

int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// As many connections as the descriptor limit leaves room for, up to the
// fixed bound.
size_t HeldConnectionLimit() {
  rlimit descriptors;
  if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 ||
      descriptors.rlim_cur == RLIM_INFINITY) {
    return kMaxHeldConnections;
  }
  const rlim_t room = descriptors.rlim_cur > kReservedDescriptors * 2
                          ? descriptors.rlim_cur - kReservedDescriptors
                          : descriptors.rlim_cur / 2;
  return std::max<size_t>(1, std::min<rlim_t>(room, kMaxHeldConnections));
}

void SendReply(int fda, const char* address) {
  char body[kBodySize];
  char reply[kBufferSize];
  snprintf(body, sizeof body, "<HTML>%s</HTML>\r\n", address);
  snprintf(reply, sizeof reply,
           "HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n"
           "Content-Type: text/html\r\n\r\n%s",
           static_cast<int>(strlen(body)), body);
  send(fda, reply, strlen(reply), MSG_DONTWAIT);
}

void CloseConnection(int fda) {
  shutdown(fda, SHUT_RDWR);
  close(fda);
}

struct Connection {
  int socket;
  sockaddr_in client;
  int64_t deadline_ms;
};

// Reads the first bytes of `connection` and answers them. False while the
// client has sent nothing yet; true once the connection is closed, with a
// reply only when bytes arrived (a client that ends or resets first gets
// none).
bool TryServe(const Connection& connection) {
  char request[kBufferSize];
  const ssize_t received =
      recv(connection.socket, request, sizeof request, MSG_DONTWAIT);
  if (received < 0 &&
      (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return false;
  }
  if (received > 0) {
    const char* address = inet_ntoa(connection.client.sin_addr);
    if (address == nullptr) {
      LogMessage(kLogError,
                 "Unable to convert client IP address into ascii format");
    } else {
      LogFormatted(kLogInfo, "Serving request from %s:%u", address,
                   static_cast<unsigned>(ntohs(connection.client.sin_port)));
      SendReply(connection.socket, address);
    }
  }
  CloseConnection(connection.socket);
  return true;
}

// A shortage of descriptors or memory passes once connections close.
bool IsShortageError(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS ||
         error == ENOMEM;
}

// Accept failures that concern one client, not the listening socket.
bool IsClientAcceptError(int error) {
  return error == ECONNABORTED || error == EPROTO || error == EINTR;
}

// The held connections in the order they were accepted, so the first has
// the earliest deadline; `polled_[0]` is the listening socket and
// `polled_[i + 1]` belongs to `held_[i]`.
class Service {
 public:
  Service() : limit_(HeldConnectionLimit()) {
    polled_.push_back({fd, POLLIN, 0});
  }

  // Returns when accept fails for good (TERM closes `fd`).
  void Run() {
    while (!terminated) {
      const int64_t now = NowMs();
      ExpireHeld(now);
      const bool accepting = now >= accept_resumes_ms_;
      polled_[0].fd = accepting ? fd : -1;
      polled_[0].revents = 0;
      const int ready = poll(polled_.data(), polled_.size(),
                             PollTimeout(now, accepting));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready == 0) continue;
      ServeReadable();
      if (polled_[0].revents & (POLLERR | POLLNVAL)) return;
      if ((polled_[0].revents & POLLIN) && !AcceptNew()) return;
    }
  }

 private:
  int PollTimeout(int64_t now, bool accepting) const {
    int64_t wake = -1;
    if (!held_.empty()) wake = held_.front().deadline_ms;
    if (!accepting && (wake < 0 || accept_resumes_ms_ < wake)) {
      wake = accept_resumes_ms_;
    }
    if (wake < 0) return -1;
    return static_cast<int>(std::max<int64_t>(0, wake - now));
  }

  // Closes the held connections whose wait is over, without a reply.
  void ExpireHeld(int64_t now) {
    size_t expired = 0;
    while (expired < held_.size() && held_[expired].deadline_ms <= now) {
      CloseConnection(held_[expired].socket);
      ++expired;
    }
    Drop(0, expired);
  }

  void Drop(size_t first, size_t count) {
    held_.erase(held_.begin() + first, held_.begin() + first + count);
    polled_.erase(polled_.begin() + 1 + first,
                  polled_.begin() + 1 + first + count);
  }

  // Serves every held connection that has bytes, an end or an error, and
  // keeps the others in order.
  void ServeReadable() {
    size_t kept = 0;
    for (size_t i = 0; i < held_.size(); ++i) {
      if (polled_[i + 1].revents == 0 || !TryServe(held_[i])) {
        held_[kept] = held_[i];
        polled_[kept + 1] = polled_[i + 1];
        polled_[kept + 1].revents = 0;
        ++kept;
      }
    }
    Drop(kept, held_.size() - kept);
  }

  // Accepts what is waiting. A client whose bytes are already there is
  // served at once; the others are held. False when accept fails for good.
  bool AcceptNew() {
    for (int i = 0; i < kAcceptBatch; ++i) {
      Connection connection;
      memset(&connection.client, 0, sizeof connection.client);
      socklen_t length = sizeof connection.client;
      connection.socket =
          accept(fd, reinterpret_cast<sockaddr*>(&connection.client), &length);
      if (connection.socket < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) return true;
        if (terminated) return false;
        if (IsClientAcceptError(error)) continue;
        if (!IsShortageError(error)) return false;
        accept_resumes_ms_ = NowMs() + kAcceptPauseMs;
        return true;
      }
      if (TryServe(connection)) continue;
      if (held_.size() == limit_) {
        CloseConnection(held_.front().socket);
        Drop(0, 1);
      }
      connection.deadline_ms = NowMs() + kFirstBytesWaitMs;
      held_.push_back(connection);
      polled_.push_back({connection.socket, POLLIN, 0});
    }
    return true;
  }

  const size_t limit_;
  std::vector<Connection> held_;
  std::vector<pollfd> polled_;
  int64_t accept_resumes_ms_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = kDefaultPort;
  if (!ParseArguments(argc, argv, &port)) {
    printf("%s", kUsage);
    return 0;
  }
  Detach();
  LeaveTerminal();
  InstallTermHandler();
  StartListening(port);
  Service service;
  service.Run();
  if (terminated) {
    LogMessage(kLogInfo, "Received terminate signal, exit");
  } else {
    LogMessage(kLogError, "Cannot accept connection, Ostrel exit");
  }
  return 0;
}
