/*
 * Starts the daemon binary in a child process, follows it once it detaches, and gives tests a log
 * socket and TCP helpers to watch it from outside. A launch forks, optionally isolates the child,
 * collects its output until the launcher exits, and then looks for a process left in the child's
 * group. From there the daemon's state comes from /proc and from waitpid, whose one-time status is
 * cached so that later queries agree. Timed waits turn their timeout into one steady-clock
 * deadline, so a retry does not extend it. Constructors throw when setup fails, while trouble on a
 * connection comes back as an empty, false or invalid result.
 */
#include "ip-discovery-daemon/tests/daemon_harness.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ostrel_testing {
namespace {

using Clock = std::chrono::steady_clock;

// Exit status by which the forked child tells Start that isolation, redirection or execv failed,
// as opposed to a status of the program itself.
constexpr int kLaunchFailed = 126;
constexpr Milliseconds kPollStep(10);

std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + strerror(errno);
}

std::string MakeTempDirectory() {
  char pattern[] = "/tmp/ostrel-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    throw std::runtime_error(ErrnoText("mkdtemp"));
  }
  return pattern;
}

// Rounds down to whole milliseconds and stops at 0, because poll takes a negative timeout as "wait
// forever". With 0.7 ms left it gives 0, so the next poll only checks.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Milliseconds>(
      deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is readable; false on time-out.
bool PollReadable(int fd, Clock::time_point deadline) {
  pollfd entry = {fd, POLLIN, 0};
  for (;;) {
    // The time left is computed again on each round, so an interrupted poll resumes with the
    // remainder. A deadline already past still gets one check, and an end of stream or an error
    // counts as readable too.
    const int ready = poll(&entry, 1, RemainingMs(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Orphans of the daemon's launcher become our children, so the test can
// wait for the detached daemon and nothing it starts outlives the test.
void BecomeSubreaper() {
  // A static initializer runs once per process; if it throws, the next call tries again.
  static const bool done = [] {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
      throw std::runtime_error(ErrnoText("PR_SET_CHILD_SUBREAPER"));
    }
    return true;
  }();
  (void)done;
}

// The process group of `pid`, from /proc/<pid>/stat.
std::optional<pid_t> ProcessGroupOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The name in parentheses may itself hold spaces or ')', so parsing starts after the last ')'.
  // From "42 (a) b) S 1 40 ..." the fields read are S, 1 and 40, and 40 is the group.
  const size_t end_of_name = line.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(end_of_name + 1));
  char state;
  pid_t parent;
  pid_t group;
  if (!(fields >> state >> parent >> group)) return std::nullopt;
  return group;
}

pid_t FindGroupMember(pid_t group) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    // Names that are not numbers become 0 and are skipped. A process that vanishes during the scan
    // yields nullopt, which equals no group.
    if (pid > 0 && ProcessGroupOf(pid) == group) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

std::set<std::string> SocketInodesOf(pid_t pid) {
  std::set<std::string> inodes;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fd_dir.c_str());
  if (dir == nullptr) return inodes;
  while (dirent* entry = readdir(dir)) {
    char target[64];
    const std::string link = fd_dir + "/" + entry->d_name;
    // readlink adds no terminator, so the text is built from the returned length. Entries that are
    // not links, such as "." and "..", fail here and are skipped.
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string text(target, static_cast<size_t>(length));
    const std::string prefix = "socket:[";
    if (text.compare(0, prefix.size(), prefix) == 0) {
      // Cuts the number out of the brackets: "socket:[12345]" has 14 characters and the prefix 8,
      // so 14 - 8 - 1 = 5 characters remain, "12345".
      inodes.insert(text.substr(prefix.size(), text.size() - prefix.size() - 1));
    }
  }
  closedir(dir);
  return inodes;
}

// The port of a listening IPv4 TCP socket that `pid` holds, as its network
// namespace sees it; 0 when there is none.
uint16_t ListeningPortOf(pid_t pid) {
  // The table read below lists the sockets of the whole network namespace, so the inodes held by
  // the process are needed to tell its own sockets from the others.
  const std::set<std::string> inodes = SocketInodesOf(pid);
  if (inodes.empty()) return 0;
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(table, line);  // column titles
  constexpr char kListenState[] = "0A";
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid,
        timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >>
        retransmits >> uid >> timeout >> inode;
    if (state != kListenState || inodes.count(inode) == 0) continue;
    const size_t colon = local.find(':');
    if (colon == std::string::npos) continue;
    // The local address is hexadecimal "address:port"; for "0100007F:1F90" the part after the
    // colon is 0x1F90, port 8080.
    return static_cast<uint16_t>(strtoul(local.c_str() + colon + 1, nullptr, 16));
  }
  return 0;
}

std::string ProbeNamespaces() {
  if (geteuid() != 0) return "namespaces need root";
  const std::string directory = MakeTempDirectory();
  // The attempt runs in a child, since unshare and the mounts would otherwise change the test
  // process itself. Private propagation keeps the bind mount over /dev from reaching the host's
  // mounts.
  const pid_t child = fork();
  if (child < 0) return ErrnoText("fork");
  if (child == 0) {
    const bool ok =
        unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount(directory.c_str(), "/dev", nullptr, MS_BIND, nullptr) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // Once the child is gone its mount namespace goes with it, and the directory can be removed as
  // an ordinary empty one.
  waitpid(child, &status, 0);
  rmdir(directory.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return "cannot create private mount and network namespaces";
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // release() empties the source before reset() closes the old descriptor, so moving an object
  // onto itself keeps its descriptor open.
  reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

SyslogSink::SyslogSink() : directory_(MakeTempDirectory()) {
  socket_.reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path();
  // The length must leave room for the terminating zero that the memcpy below copies along. The
  // destructor does not run when a constructor throws, so each failure path removes the directory
  // itself.
  if (!socket_ || path.size() >= sizeof address.sun_path) {
    rmdir(directory_.c_str());
    throw std::runtime_error("cannot create the log socket");
  }
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&address),
           sizeof address) != 0) {
    // The message is built first because rmdir may overwrite errno.
    const std::string error = ErrnoText("bind log socket");
    rmdir(directory_.c_str());
    throw std::runtime_error(error);
  }
}

SyslogSink::~SyslogSink() {
  socket_.reset();
  // The socket's name has to go first, as rmdir only removes an empty directory.
  unlink(socket_path().c_str());
  rmdir(directory_.c_str());
}

std::optional<std::string> SyslogSink::Receive(Milliseconds timeout) {
  if (!PollReadable(socket_.get(), Clock::now() + timeout)) return std::nullopt;
  char datagram[8192];
  // One recv takes exactly one datagram, so log lines are not merged; bytes beyond the buffer are
  // cut off.
  const ssize_t length = recv(socket_.get(), datagram, sizeof datagram, 0);
  if (length < 0) return std::nullopt;
  return std::string(datagram, static_cast<size_t>(length));
}

std::optional<LogLine> ParseLogLine(const std::string& datagram) {
  if (datagram.empty() || datagram[0] != '<') return std::nullopt;
  const size_t close = datagram.find('>');
  // The time of day has colons but no space after them, so the first ": " ends the ident. "<14>Jan
  // 2 03:04:05 ostrel: hi" gives priority 14, ident "ostrel" and text "hi".
  const size_t separator = datagram.find(": ", close);
  if (close == std::string::npos || separator == std::string::npos) {
    return std::nullopt;
  }
  LogLine line;
  line.priority = atoi(datagram.c_str() + 1);
  // Without any space before the separator rfind returns npos, and adding 1 wraps to 0, the start
  // of the datagram.
  const size_t ident_start = datagram.rfind(' ', separator) + 1;
  line.ident = datagram.substr(ident_start, separator - ident_start);
  line.text = datagram.substr(separator + 2);
  return line;
}

const std::string& NamespaceUnavailableReason() {
  // Probed once and remembered, so later calls cost no fork and give the same answer.
  static const std::string reason = ProbeNamespaces();
  return reason;
}

Daemon::Daemon(const LaunchOptions& options) {
  // This must come before the launch: an orphan goes to whichever reaper is set at the moment its
  // parent exits.
  BecomeSubreaper();
  Start(options);
  FindDaemon();
}

Daemon::~Daemon() {
  // A process that has been reaped is not signalled, since its pid may by then belong to another
  // one.
  if (daemon_pid_ > 0 && !daemon_status_) {
    kill(daemon_pid_, SIGKILL);
    waitpid(daemon_pid_, nullptr, 0);
  }
}

void Daemon::Start(const LaunchOptions& options) {
  std::vector<std::string> args = {"ostrel"};
  args.insert(args.end(), options.args.begin(), options.args.end());
  // These pointers refer into args, which must not grow afterwards. Everything that allocates is
  // prepared before the fork, because the child may not allocate.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string sink_directory =
      options.sink ? options.sink->directory() : "";
  int namespaces = 0;
  if (options.sink) namespaces |= CLONE_NEWNS;
  if (options.private_network) namespaces |= CLONE_NEWNET;

  int output[2];
  // Close-on-exec drops both pipe ends at execv. The copy that dup2 puts on standard output does
  // not inherit the flag and survives.
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error(ErrnoText("pipe"));
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error(ErrnoText("fork"));
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    setpgid(0, 0);
    const bool isolated =
        namespaces == 0 ||
        (unshare(namespaces) == 0 &&
         (!options.sink ||
          (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(sink_directory.c_str(), "/dev", nullptr, MS_BIND, nullptr) ==
               0)));
    if (isolated && dup2(output[1], STDOUT_FILENO) >= 0) {
      execv(OSTREL_PATH, argv.data());
    }
    // _exit skips exit handlers and stdio buffers, which are copies of the test process's own.
    _exit(kLaunchFailed);
  }
  group_ = child;
  setpgid(child, child);  // also here, so the group exists before we look
  // As long as this process held a writing end, the read loop below would not see the end of the
  // output.
  close(output[1]);
  UniqueFd reader(output[0]);

  // The daemon closes its standard output, so the end comes when the
  // launcher has exited.
  const Clock::time_point deadline = Clock::now() + Milliseconds(5000);
  char buffer[512];
  while (PollReadable(reader.get(), deadline)) {
    const ssize_t length = read(reader.get(), buffer, sizeof buffer);
    if (length <= 0) break;
    output_.append(buffer, static_cast<size_t>(length));
  }
  // Out of time, the launcher is killed so that the waitpid below cannot hang. It has not been
  // reaped yet, so the pid still names it.
  if (RemainingMs(deadline) == 0) kill(child, SIGKILL);
  waitpid(child, &launcher_status_, 0);
  if (WIFEXITED(launcher_status_) &&
      WEXITSTATUS(launcher_status_) == kLaunchFailed) {
    throw std::runtime_error("could not start " OSTREL_PATH);
  }
}

void Daemon::FindDaemon() {
  int status = 0;
  // Start has reaped the launcher, so only what it left behind can answer. A positive result is a
  // daemon that has already ended, 0 is one still running, and -1 means no child is left in the
  // group, which keeps forked() false.
  const pid_t reaped = waitpid(-group_, &status, WNOHANG);
  if (reaped > 0) {
    daemon_pid_ = reaped;
    daemon_status_ = status;
  } else if (reaped == 0) {
    daemon_pid_ = FindGroupMember(group_);
    if (daemon_pid_ < 0) {
      // A live child of ours is in the group, so the group is still ours.
      kill(-group_, SIGKILL);
      // The destructor will not run after the throw, so the whole group is reaped here until
      // waitpid reports no more children.
      while (waitpid(-group_, nullptr, 0) > 0) {
      }
      throw std::runtime_error("lost track of the detached daemon");
    }
  }
}

bool Daemon::running() {
  if (daemon_pid_ <= 0 || daemon_status_) return false;
  int status = 0;
  // waitpid hands out an exit status only once. Storing it lets WaitExit return it later and stops
  // further use of the pid.
  if (waitpid(daemon_pid_, &status, WNOHANG) == daemon_pid_) {
    daemon_status_ = status;
    return false;
  }
  return true;
}

uint16_t Daemon::WaitListening(Milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (running()) {
    // The port is checked before the deadline, so even a zero timeout gets one look.
    const uint16_t port = ListeningPortOf(daemon_pid_);
    if (port != 0) return port;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollStep);
  }
  return 0;
}

std::optional<int> Daemon::WaitExit(Milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (running() && Clock::now() < deadline) {
    std::this_thread::sleep_for(kPollStep);
  }
  // Holds a value only if running() has reaped the daemon; a time-out and a launch that left no
  // daemon both give nothing.
  return daemon_status_;
}

std::optional<int> Daemon::Terminate(Milliseconds timeout) {
  // running() also reaps a daemon that has just ended, in which case no signal is sent and its
  // stored status is returned.
  if (running()) kill(daemon_pid_, SIGTERM);
  return WaitExit(timeout);
}

uint16_t FreePort() {
  UniqueFd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  // Port 0 makes the kernel choose, and binding to all addresses means the port is free on each of
  // them. The socket never listens and closes on return.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!probe || bind(probe.get(), reinterpret_cast<sockaddr*>(&address),
                     sizeof address) != 0) {
    throw std::runtime_error(ErrnoText("bind port 0"));
  }
  return LocalPort(probe.get());
}

UniqueFd Connect(uint16_t port) {
  UniqueFd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // connect succeeds when the kernel completes the handshake, which can be before the daemon has
  // accepted the connection.
  if (client && connect(client.get(), reinterpret_cast<sockaddr*>(&address),
                        sizeof address) != 0) {
    client.reset();
  }
  return client;
}

uint16_t LocalPort(int socket) {
  sockaddr_in address = {};
  socklen_t length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

bool SendAll(int socket, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t count =
        send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    sent += static_cast<size_t>(count);
  }
  return true;
}

std::optional<std::string> ReadToEnd(int socket, Milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::string data;
  char buffer[4096];
  while (PollReadable(socket, deadline)) {
    const ssize_t count = recv(socket, buffer, sizeof buffer, 0);
    // An orderly end returns what has arrived, possibly "". A reset or a time-out returns nothing,
    // and what was read so far is dropped, so callers can tell the two endings apart.
    if (count == 0) return data;
    if (count < 0 && errno != EINTR) return std::nullopt;
    if (count > 0) data.append(buffer, static_cast<size_t>(count));
  }
  return std::nullopt;
}

std::optional<std::string> Exchange(uint16_t port, const std::string& request,
                                    Milliseconds timeout) {
  UniqueFd client = Connect(port);
  if (!client || !SendAll(client.get(), request)) return std::nullopt;
  return ReadToEnd(client.get(), timeout);
}

void CloseWithReset(UniqueFd socket) {
  // Lingering switched on with 0 seconds makes close send a reset and discard unsent data. The
  // close happens when the by-value parameter is destroyed.
  const linger abort = {1, 0};
  setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

}  // namespace ostrel_testing
