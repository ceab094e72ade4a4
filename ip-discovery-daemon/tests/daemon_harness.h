// Runs the real daemon and talks to it: a stand-in system log socket, a
// launcher that owns every process the daemon starts, and TCP clients.

#ifndef OSTREL_TESTS_DAEMON_HARNESS_H_
#define OSTREL_TESTS_DAEMON_HARNESS_H_

#include <stdint.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrel_testing {

using Milliseconds = std::chrono::milliseconds;

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1);
  [[nodiscard]] int release();

 private:
  int fd_ = -1;
};

// A Unix datagram socket named `log` in a fresh temporary directory; mounted
// over /dev for the daemon, it receives what the daemon sends to syslog.
class SyslogSink {
 public:
  SyslogSink();  // Throws std::runtime_error when the socket cannot be made.
  ~SyslogSink();
  SyslogSink(const SyslogSink&) = delete;
  SyslogSink& operator=(const SyslogSink&) = delete;

  const std::string& directory() const { return directory_; }
  std::string socket_path() const { return directory_ + "/log"; }
  int fd() const { return socket_.get(); }

  // The next datagram, or nothing when none arrives within `timeout`.
  std::optional<std::string> Receive(Milliseconds timeout);

 private:
  std::string directory_;
  UniqueFd socket_;
};

// One syslog datagram: "<priority>timestamp ident: text".
struct LogLine {
  int priority = -1;  // facility and severity
  std::string ident;
  std::string text;
};
std::optional<LogLine> ParseLogLine(const std::string& datagram);

// Whether a child can get private mount and network namespaces (as root).
// Empty when it can, otherwise the reason.
const std::string& NamespaceUnavailableReason();

struct LaunchOptions {
  std::vector<std::string> args;       // after the program name
  const SyslogSink* sink = nullptr;    // mounted over /dev when set
  bool private_network = false;        // a fresh network namespace
};

// Runs the daemon binary with its own process group and owns every process
// of that group: the destructor kills and reaps whatever is left.
class Daemon {
 public:
  explicit Daemon(const LaunchOptions& options);
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // How the started program (the launcher) ended and what it printed.
  int launcher_status() const { return launcher_status_; }
  const std::string& output() const { return output_; }
  // Whether the launcher left a process behind (the detached daemon).
  bool forked() const { return daemon_pid_ > 0; }
  pid_t pid() const { return daemon_pid_; }

  // The TCP port the daemon listens on, once it does; 0 when it has exited
  // or did not listen within `timeout`.
  uint16_t WaitListening(Milliseconds timeout = Milliseconds(5000));
  // Waits for the daemon to end; its wait status, or nothing on time-out.
  std::optional<int> WaitExit(Milliseconds timeout = Milliseconds(5000));
  // Sends TERM and waits for the daemon to end.
  std::optional<int> Terminate(Milliseconds timeout = Milliseconds(5000));
  bool running();

 private:
  void Start(const LaunchOptions& options);
  void FindDaemon();

  pid_t group_ = -1;
  pid_t daemon_pid_ = -1;
  std::optional<int> daemon_status_;
  int launcher_status_ = -1;
  std::string output_;
};

// A port that nothing listens on right now.
uint16_t FreePort();

// A blocking TCP connection to 127.0.0.1:`port`; invalid on failure.
UniqueFd Connect(uint16_t port);
uint16_t LocalPort(int socket);
bool SendAll(int socket, const std::string& data);
// Everything the peer sends until it closes; nothing on time-out.
std::optional<std::string> ReadToEnd(int socket, Milliseconds timeout);
// Connects, sends `request` and reads the reply to the end.
std::optional<std::string> Exchange(uint16_t port, const std::string& request,
                                    Milliseconds timeout = Milliseconds(5000));
// Closes with a reset instead of an orderly end.
void CloseWithReset(UniqueFd socket);

}  // namespace ostrel_testing

#endif  // OSTREL_TESTS_DAEMON_HARNESS_H_
