// Ostrel: answers every TCP connection that sends something with an HTTP
// reply whose HTML body is the client's IPv4 address.

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr uint16_t kDefaultPort = 80;
constexpr int kListenBacklog = 5;
constexpr size_t kBufferSize = 4096;
constexpr size_t kBodySize = 64;  // fits "<HTML>255.255.255.255</HTML>\r\n"
constexpr int kFirstBytesWaitSeconds = 10;
constexpr int kSelectDescriptorLimit = 256;
constexpr uint16_t kLogError = LOG_ERR;
constexpr uint16_t kLogInfo = LOG_INFO;
constexpr char kUsage[] = "Ostrel [?] [-p tcp_port_number]\n";

int fd = -1;   // listening socket
int fda = -1;  // connection being served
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
// pending or next accept fail, which ends the service loop.
void sigService(int) {
  terminated = 1;
  close(fd);
}

void LeaveTerminal() {
  signal(SIGHUP, SIG_IGN);
  // A client that resets its connection must not end the daemon on send.
  signal(SIGPIPE, SIG_IGN);
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  close(STDERR_FILENO);
}

// Without SA_RESTART, a wait for a client's first bytes ends at once too.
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

  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    LogFormatted(kLogError, "Unable to bind at TCP port #: %d, program exit",
                 port);
    exit(0);
  }
  listen(fd, kListenBacklog);
  LogFormatted(kLogInfo, "Listening for request on TCP port %d", port);
}

// True when `fda` became readable (data, end or error) within the wait.
bool WaitForFirstBytes() {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fda, &readable);
  timeval wait = {kFirstBytesWaitSeconds, 0};
  return select(kSelectDescriptorLimit, &readable, nullptr, nullptr, &wait) > 0;
}

void SendReply(const char* address) {
  char body[kBodySize];
  char reply[kBufferSize];
  snprintf(body, sizeof body, "<HTML>%s</HTML>\r\n", address);
  snprintf(reply, sizeof reply,
           "HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n"
           "Content-Type: text/html\r\n\r\n%s",
           static_cast<int>(strlen(body)), body);
  send(fda, reply, strlen(reply), 0);
}

void Serve(const sockaddr_in& client) {
  if (WaitForFirstBytes()) {
    char request[kBufferSize];
    recv(fda, request, sizeof request, 0);
    const char* address = inet_ntoa(client.sin_addr);
    if (address == nullptr) {
      LogMessage(kLogError,
                 "Unable to convert client IP address into ascii format");
    } else {
      LogFormatted(kLogInfo, "Serving request from %s:%u", address,
                   static_cast<unsigned>(ntohs(client.sin_port)));
      SendReply(address);
    }
  }
  shutdown(fda, SHUT_RDWR);
  close(fda);
}

// A connection that the client aborted before it was accepted makes accept
// fail on some systems; that must not end the service.
bool ClientAbortedBeforeAccept() {
  return !terminated && (errno == ECONNABORTED || errno == EPROTO);
}

// Returns when accept fails for good (TERM closes `fd`).
void ServeForever() {
  for (;;) {
    sockaddr_in client;
    memset(&client, 0, sizeof client);
    socklen_t length = sizeof client;
    fda = accept(fd, reinterpret_cast<sockaddr*>(&client), &length);
    if (fda < 0) {
      if (ClientAbortedBeforeAccept()) continue;
      return;
    }
    Serve(client);
  }
}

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
  ServeForever();
  if (terminated) {
    LogMessage(kLogInfo, "Received terminate signal, exit");
  } else {
    LogMessage(kLogError, "Cannot accept connection, Ostrel exit");
  }
  return 0;
}
