// Runs the real daemon on loopback, talks to it over TCP and reads what it
// sends to the system log.

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <syslog.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ip-discovery-daemon/tests/daemon_harness.h"

namespace ostrel_testing {
namespace {

using std::chrono::steady_clock;

// The body is 6 + 9 + 7 characters plus CR and LF, which makes the announced 24 bytes. Tests
// compare the whole reply, so a change to any header shows up.
constexpr char kReply[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Length: 24\r\n"
    "Connection: close\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<HTML>127.0.0.1</HTML>\r\n";
constexpr char kUsage[] = "Ostrel [?] [-p tcp_port_number]\n";
constexpr char kGet[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
// syslog sends facility and severity as one number: user is 8 and info 6, so 14 here; with error,
// 3, the next constant is 11.
constexpr int kInfo = LOG_USER | LOG_INFO;
constexpr int kError = LOG_USER | LOG_ERR;

// False for a missing status, as after a time-out, and for death by a signal, so one check covers
// all three outcomes.
bool ExitedWithZero(std::optional<int> status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

double SecondsSince(steady_clock::time_point start) {
  return std::chrono::duration<double>(steady_clock::now() - start).count();
}

// Whether `socket` is readable right now (bytes, an end or an error).
bool ReadableNow(int socket) {
  pollfd entry = {socket, POLLIN, 0};
  // A timeout of 0 makes this a snapshot: false says only that nothing has arrived yet.
  return poll(&entry, 1, 0) > 0;
}

size_t OpenDescriptorCount(pid_t pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return 0;
  size_t count = 0;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and "..". The descriptor opened for this scan belongs to the test process, so it
    // does not distort the daemon's count.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

class OstrelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without namespaces sink_ stays null and the daemon runs unisolated. Tests then still check
    // the TCP side and leave out what concerns the log.
    if (NamespaceUnavailableReason().empty()) {
      sink_ = std::make_unique<SyslogSink>();
    }
  }

  bool capturing() const { return sink_ != nullptr; }

  Daemon& Start(const std::vector<std::string>& args,
                bool private_network = false) {
    LaunchOptions options;
    options.args = args;
    options.sink = sink_.get();
    options.private_network = private_network;
    // The new daemon is launched before the assignment destroys the old one, so both exist for a
    // moment. A test that reuses a port must end the first daemon itself. The returned reference
    // lasts until the next Start.
    daemon_ = std::make_unique<Daemon>(options);
    return *daemon_;
  }

  // Starts the daemon on a free port; 0 when it does not listen there.
  uint16_t StartServing() {
    const uint16_t port = FreePort();
    Daemon& daemon = Start({"-p", std::to_string(port)});
    if (daemon.WaitListening() != port) return 0;
    if (capturing()) {
      // Takes the start-up line off the queue, so that the next line a test reads belongs to what
      // it did itself.
      ExpectLog(kInfo, "Listening for request on TCP port " +
                           std::to_string(port));
    }
    return port;
  }

  std::optional<LogLine> NextLog(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    // Needs a sink, so callers check capturing() first. An empty result means a time-out or a
    // malformed datagram; the latter is also recorded as a failure.
    const std::optional<std::string> datagram = sink_->Receive(timeout);
    if (!datagram) return std::nullopt;
    std::optional<LogLine> line = ParseLogLine(*datagram);
    EXPECT_TRUE(line) << "not a syslog datagram: " << *datagram;
    return line;
  }

  // Takes the oldest waiting line, so expectations must follow the order in which the daemon logs.
  // A failed ASSERT leaves only this helper, not the calling test.
  void ExpectLog(int priority, const std::string& text) {
    const std::optional<LogLine> line = NextLog();
    ASSERT_TRUE(line) << "no log line; expected: " << text;
    EXPECT_EQ(line->priority, priority) << line->text;
    EXPECT_EQ(line->ident, "ostrel");
    EXPECT_EQ(line->text, text);
  }

  void ExpectNoMoreLogs() {
    if (const std::optional<LogLine> line =
            NextLog(std::chrono::milliseconds(100))) {
      ADD_FAILURE() << "unexpected log line: " << line->text;
    }
  }

  // The reply to a well-behaved GET, and its log line.
  void ExpectServed(uint16_t port) {
    UniqueFd client = Connect(port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(SendAll(client.get(), kGet));
    // ReadToEnd returns data only after an orderly close, so this checks that the daemon ends the
    // connection as well as what it sent.
    EXPECT_EQ(ReadToEnd(client.get(), std::chrono::seconds(5)), kReply);
    if (capturing()) {
      // The port the daemon sees as its peer is the client's local port, which can be asked for
      // only while the client is still open.
      ExpectLog(kInfo, "Serving request from 127.0.0.1:" +
                           std::to_string(LocalPort(client.get())));
    }
  }

  // Members are destroyed in reverse order, so the daemon is killed before its log socket and
  // directory disappear. Keep sink_ declared first.
  std::unique_ptr<SyslogSink> sink_;
  std::unique_ptr<Daemon> daemon_;
};

// For tests that read the daemon's log or give it a network of its own.
#define REQUIRE_NAMESPACES() \
  if (!capturing())          \
  GTEST_SKIP() << "needs private namespaces: " << NamespaceUnavailableReason()

TEST_F(OstrelTest, AnyFirstBytesGetTheFixedReply) {
  const uint16_t port = StartServing();
  ASSERT_NE(port, 0);
  // The reply must not depend on what is sent: a proper request, a single letter, one zero byte,
  // and 4096 bytes without a line end. The length constructor is needed for the zero byte, as a
  // plain literal would become an empty string.
  const std::string requests[] = {
      kGet,
      "x",
      std::string(1, '\0'),
      std::string(4096, 'a'),
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE("request of " + std::to_string(request.size()) + " bytes");
    UniqueFd client = Connect(port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(SendAll(client.get(), request));
    EXPECT_EQ(ReadToEnd(client.get(), std::chrono::seconds(5)), kReply);
    if (capturing()) {
      ExpectLog(kInfo, "Serving request from 127.0.0.1:" +
                           std::to_string(LocalPort(client.get())));
    }
  }
  EXPECT_TRUE(daemon_->running());
}

TEST_F(OstrelTest, SilentClientIsClosedAfterTheWaitWithoutBytes) {
  const uint16_t port = StartServing();
  ASSERT_NE(port, 0);
  UniqueFd client = Connect(port);
  ASSERT_TRUE(client);
  const steady_clock::time_point start = steady_clock::now();
  // The empty string stands for an orderly close without a byte; a reset or a time-out would
  // compare unequal. The 20 s allowed lie well beyond the upper bound, so a late close is reported
  // by the measured time.
  EXPECT_EQ(ReadToEnd(client.get(), std::chrono::seconds(20)), "");
  const double waited =
      std::chrono::duration<double>(steady_clock::now() - start).count();
  EXPECT_GT(waited, 9.5);
  EXPECT_LT(waited, 12.0);
  if (capturing()) ExpectNoMoreLogs();
  ExpectServed(port);
}

TEST_F(OstrelTest, MisbehavingClientsDoNotStopTheService) {
  const uint16_t port = StartServing();
  ASSERT_NE(port, 0);
  struct Case {
    const char* name;
    std::string request;
    bool reset;  // otherwise an orderly close without reading the reply
  };
  // The empty request sends nothing, since SendAll succeeds at once on empty data. The last case
  // leaves the daemon with far more input than a normal request has.
  const Case cases[] = {
      {"reset without sending", "", true},
      {"reset after sending", kGet, true},
      {"close after sending", kGet, false},
      {"close after sending 64 KiB", std::string(65536, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      UniqueFd client = Connect(port);
      ASSERT_TRUE(client);
      ASSERT_TRUE(SendAll(client.get(), c.request));
      // The reset happens here and leaves client empty; otherwise the end of this block closes the
      // socket in the orderly way, before the log is drained.
      if (c.reset) CloseWithReset(std::move(client));
    }
    // Whatever the daemon logged about that client comes before the next.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Whether such a client gets a log line depends on timing, so the lines are thrown away. A
    // zero timeout takes what is waiting and stops at the first empty look.
    while (capturing() && NextLog(std::chrono::milliseconds(0))) {
    }
    ASSERT_TRUE(daemon_->running());
    ExpectServed(port);
  }
}

TEST_F(OstrelTest, UsageCasesPrintTheUsageAndDoNotFork) {
  const std::vector<std::string> cases[] = {
      {"?"}, {"-p"}, {"-x"}, {"-p", "80", "extra"}, {"?", "-p"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Daemon& daemon = Start(args);
    EXPECT_EQ(daemon.output(), kUsage);
    EXPECT_TRUE(ExitedWithZero(daemon.launcher_status()));
    // The usage is printed by the launcher itself, so no process may remain in its group. A daemon
    // that had started and already ended would still count as forked.
    EXPECT_FALSE(daemon.forked());
    if (capturing()) ExpectNoMoreLogs();
  }
}

TEST_F(OstrelTest, PortArgumentIsKeptInSixteenBits) {
  REQUIRE_NAMESPACES();
  struct Case {
    std::vector<std::string> args;
    uint16_t port;
  };
  const Case cases[] = {
      {{}, 80},
      {{"-p", "8080"}, 8080},
      {{"-p", "70000"}, 4464},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A network namespace of its own, so that fixed ports are always free.
    Daemon& daemon = Start(c.args, /*private_network=*/true);
    EXPECT_TRUE(ExitedWithZero(daemon.launcher_status()));
    EXPECT_EQ(daemon.output(), "");
    // The port is read from the daemon's own /proc entry, which shows its private network although
    // the test could not connect there.
    EXPECT_EQ(daemon.WaitListening(), c.port);
    // The log socket is reached through its path, so a separate network namespace does not cut it
    // off.
    ExpectLog(kInfo,
              "Listening for request on TCP port " + std::to_string(c.port));
  }
}

TEST_F(OstrelTest, NonNumericPortLetsTheSystemChoose) {
  Daemon& daemon = Start({"-p", "abc"});
  // The kernel picks the port when 0 is bound, so it has to be looked up. The log line below
  // repeats the parsed number, 0, and not the port in use.
  const uint16_t port = daemon.WaitListening();
  ASSERT_NE(port, 0);
  if (capturing()) ExpectLog(kInfo, "Listening for request on TCP port 0");
  ExpectServed(port);
}

TEST_F(OstrelTest, BindFailureIsLoggedAndEndsTheDaemon) {
  REQUIRE_NAMESPACES();
  const uint16_t port = FreePort();
  UniqueFd holder(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ASSERT_EQ(bind(holder.get(), reinterpret_cast<sockaddr*>(&address),
                 sizeof address),
            0);
  // A listening holder keeps the port taken even from a socket that sets SO_REUSEADDR.
  ASSERT_EQ(listen(holder.get(), 1), 0);

  Daemon& daemon = Start({"-p", std::to_string(port)});
  // The launcher reports success because it has detached before the bind is tried. The daemon's
  // own status is zero as well, so the error shows only in the log.
  EXPECT_TRUE(ExitedWithZero(daemon.launcher_status()));
  ASSERT_TRUE(daemon.forked());
  EXPECT_TRUE(ExitedWithZero(daemon.WaitExit()));
  ExpectLog(kError, "Unable to bind at TCP port #: " + std::to_string(port) +
                        ", program exit");
  ExpectNoMoreLogs();
}

// Reusing the address of old connections must not let two daemons share a
// port.
TEST_F(OstrelTest, SecondDaemonOnATakenPortFailsToBind) {
  REQUIRE_NAMESPACES();
  const uint16_t port = StartServing();
  ASSERT_NE(port, 0);
  LaunchOptions options;
  options.args = {"-p", std::to_string(port)};
  options.sink = sink_.get();
  // Built directly and not through Start, which would replace and kill the first daemon. Both
  // write to the same sink, whose start-up line StartServing has already taken.
  Daemon second(options);
  ASSERT_TRUE(second.forked());
  EXPECT_TRUE(ExitedWithZero(second.WaitExit()));
  ExpectLog(kError, "Unable to bind at TCP port #: " + std::to_string(port) +
                        ", program exit");
  // Shows that the first daemon still owns the port and that the failed start did not disturb it.
  ExpectServed(port);
}

TEST_F(OstrelTest, TermEndsTheDaemonWithItsOwnMessage) {
  REQUIRE_NAMESPACES();
  // TERM while waiting for a connection, and while waiting for a silent
  // client's first bytes.
  for (const bool silent_client : {false, true}) {
    SCOPED_TRACE(silent_client ? "silent client" : "idle");
    const uint16_t port = StartServing();
    ASSERT_NE(port, 0);
    ExpectServed(port);
    UniqueFd client;
    if (silent_client) {
      client = Connect(port);
      ASSERT_TRUE(client);
    }
    // Gives the daemon time to accept the silent client, so that the signal arrives during the
    // wait it is meant to interrupt.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Three seconds are well below the ten a silent client is held, so a daemon that first waited
    // that out would fail here.
    EXPECT_TRUE(ExitedWithZero(daemon_->Terminate(std::chrono::seconds(3))));
    ExpectLog(kInfo, "Received terminate signal, exit");
    ExpectNoMoreLogs();
    if (silent_client) {
      // The waiting client must see an orderly end without a reply, not a reset.
      EXPECT_EQ(ReadToEnd(client.get(), std::chrono::seconds(1)), "");
    }
  }
}

TEST_F(OstrelTest, SilentClientsDelayNoOneAndEachWaitsItsOwnTime) {
  // Each held connection ends 10 s after its own accept. The bounds leave
  // room for a loaded machine and still tell the faults nearest to it
  // apart: one deadline that each new connection moves (the first eight
  // would end 10 s after the late one came), waits served one after another
  // (20 s and more), and no wait at all (the late one kept open).
  constexpr double kHeld = 10.0;
  constexpr double kEarly = 0.5;  // clock and accept granularity
  constexpr double kLateSlack = 3.0;
  const uint16_t port = StartServing();
  ASSERT_NE(port, 0);
  const steady_clock::time_point start = steady_clock::now();
  std::vector<UniqueFd> silent;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(Connect(port));
    ASSERT_TRUE(silent.back());
  }
  ExpectServed(port);
  // With eight silent clients ahead of it, a normal request must still be answered at once; a
  // daemon that waited for them first would need 10 s or more.
  EXPECT_LT(SecondsSince(start), 1.0);

  std::this_thread::sleep_for(std::chrono::seconds(4));
  const steady_clock::time_point late_start = steady_clock::now();
  // About 4 s, which puts the upper bound for the first eight at 4 + 10 - 0.5 = 13.5 s, just
  // before the late client's own deadline.
  const double late_offset = SecondsSince(start);
  UniqueFd late = Connect(port);
  ASSERT_TRUE(late);
  for (const UniqueFd& client : silent) {
    EXPECT_EQ(ReadToEnd(client.get(), std::chrono::seconds(20)), "");
    // Measured from the common start, not from the previous read, so waits that added up from
    // client to client would exceed the bound.
    const double waited = SecondsSince(start);
    EXPECT_GT(waited, kHeld - kEarly);
    EXPECT_LT(waited, late_offset + kHeld - kEarly) << "the late connection moved their deadline";
  }
  EXPECT_TRUE(daemon_->running());
  // Must come straight after the loop: the late client has about 4 s left now, so being readable
  // would mean it was closed too early.
  EXPECT_FALSE(ReadableNow(late.get())) << "closed with the others";
  EXPECT_EQ(ReadToEnd(late.get(), std::chrono::seconds(10)), "");
  const double late_waited = SecondsSince(late_start);
  EXPECT_GT(late_waited, kHeld - kEarly);
  EXPECT_LT(late_waited, kHeld + kLateSlack);
  if (capturing()) ExpectNoMoreLogs();
}

TEST_F(OstrelTest, ClientThatSendsNothingGetsNoReplyAndNoLogLine) {
  const uint16_t port = StartServing();
  ASSERT_NE(port, 0);
  // A full close and a shutdown of sending both reach the daemon as an end of input, but only
  // after the shutdown can the client still see whether a reply comes.
  enum class End { kClose, kReset, kShutWrite };
  const struct {
    const char* name;
    End end;
  } cases[] = {
      {"close", End::kClose},
      {"reset", End::kReset},
      {"end of sending, still reading", End::kShutWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFd client = Connect(port);
    ASSERT_TRUE(client);
    switch (c.end) {
      case End::kClose:
        client.reset();
        break;
      case End::kReset:
        CloseWithReset(std::move(client));
        break;
      case End::kShutWrite:
        ASSERT_EQ(shutdown(client.get(), SHUT_WR), 0);
        // Two seconds are fewer than the silent wait, so the daemon has to react to the end of
        // input and not to its timer.
        EXPECT_EQ(ReadToEnd(client.get(), std::chrono::seconds(2)), "");
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (capturing()) ExpectNoMoreLogs();
    ExpectServed(port);
  }
}

TEST_F(OstrelTest, RestartRightAfterStopListensOnTheSamePort) {
  const uint16_t port = StartServing();
  ASSERT_NE(port, 0);
  // The daemon closes first, so its side of this connection is in TIME_WAIT.
  ExpectServed(port);
  // Waiting for the exit makes sure the old listener is gone, so that only leftover connections
  // could stand in the way of the new bind.
  ASSERT_TRUE(ExitedWithZero(daemon_->Terminate()));
  // This line must be taken first, or the check of the new daemon's start-up line would read it
  // instead.
  if (capturing()) ExpectLog(kInfo, "Received terminate signal, exit");

  Daemon& restarted = Start({"-p", std::to_string(port)});
  ASSERT_EQ(restarted.WaitListening(), port);
  if (capturing()) {
    ExpectLog(kInfo,
              "Listening for request on TCP port " + std::to_string(port));
  }
  ExpectServed(port);
}

TEST_F(OstrelTest, DescriptorsInheritedFromTheStarterAreClosed) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);  // no close-on-exec: the daemon inherits both
  UniqueFd reader(ends[0]);
  uint16_t port = 0;
  {
    // The writer lives just long enough for the launch to inherit it. When the block ends the
    // test's own copy is closed, and only the daemon could still hold one.
    UniqueFd writer(ends[1]);
    port = StartServing();
  }
  ASSERT_NE(port, 0);
  // Once no process holds the writing end, the pipe reads as ended.
  pollfd entry = {reader.get(), POLLIN, 0};
  ASSERT_EQ(poll(&entry, 1, 2000), 1) << "the daemon keeps the pipe open";
  char byte;
  // poll also reports a pipe that has data; a read of 0 bytes confirms that it is really the end.
  EXPECT_EQ(read(reader.get(), &byte, 1), 0);
  EXPECT_TRUE(daemon_->running());
}

// A burst that arrives while the daemon is not scheduled waits in the listen
// queue instead of being dropped until the clients retry.
TEST_F(OstrelTest, BurstOfClientsFitsInTheListenQueue) {
  const uint16_t port = StartServing();
  ASSERT_NE(port, 0);
  constexpr int kBurst = 64;
  ASSERT_EQ(kill(daemon_->pid(), SIGSTOP), 0);
  // Resumes the daemon even when a failed ASSERT leaves the test early. On the normal path the
  // signal is sent a second time, which does nothing to a running process.
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{daemon_->pid()};

  std::vector<UniqueFd> clients;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  for (int i = 0; i < kBurst; ++i) {
    // Non-blocking, because a blocking connect would stall the loop on the first client that does
    // not fit in the queue.
    UniqueFd client(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ASSERT_TRUE(client);
    const int rc = connect(client.get(), reinterpret_cast<sockaddr*>(&address),
                           sizeof address);
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS);
    clients.push_back(std::move(client));
  }
  int connected = 0;
  // The half second is shared by all clients and is shorter than the usual first retry of a
  // dropped connection request, about one second, so a client that got in only by retrying is not
  // counted.
  const steady_clock::time_point deadline =
      steady_clock::now() + std::chrono::milliseconds(500);
  for (const UniqueFd& client : clients) {
    pollfd entry = {client.get(), POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - steady_clock::now());
    int error = 0;
    socklen_t length = sizeof error;
    // The lower limit of 0 matters because poll would wait forever on a negative timeout. A failed
    // connect also makes the socket writable, so SO_ERROR decides whether it succeeded.
    if (poll(&entry, 1, std::max<int>(0, static_cast<int>(left.count()))) ==
            1 &&
        getsockopt(client.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
        error == 0) {
      ++connected;
    }
  }
  EXPECT_EQ(connected, kBurst);

  ASSERT_EQ(kill(daemon_->pid(), SIGCONT), 0);
  for (const UniqueFd& client : clients) {
    ASSERT_TRUE(SendAll(client.get(), kGet));
  }
  // The log socket holds only a few lines; a daemon that logs more waits.
  int served_lines = 0;
  // Reads the log while the main thread waits for replies; otherwise the full log socket would
  // block the daemon and the remaining replies would not come. The thread ends after 64 matching
  // lines, or when none arrives for 5 s.
  std::thread log_reader([&] {
    while (capturing() && served_lines < kBurst) {
      const std::optional<LogLine> line = NextLog();
      if (!line) break;
      // Compares only the beginning of the line, as the clients need not be served in the order in
      // which they connected.
      if (line->text.rfind("Serving request from 127.0.0.1:", 0) == 0) {
        ++served_lines;
      }
    }
  });
  for (const UniqueFd& client : clients) {
    EXPECT_EQ(ReadToEnd(client.get(), std::chrono::seconds(5)), kReply);
  }
  // The counter has no lock: the main thread reads it only after the join.
  log_reader.join();
  if (capturing()) {
    EXPECT_EQ(served_lines, kBurst);
  }
}

// Past the limit of 512 held connections, a new silent one closes the
// oldest held one; the service goes on for clients that send.
TEST_F(OstrelTest, HeldConnectionsAreBoundedOldestSilentOneLeavesFirst) {
  const uint16_t port = StartServing();
  ASSERT_NE(port, 0);
  constexpr size_t kLimit = 512;
  constexpr size_t kOwnDescriptors = 2;  // listening and log sockets
  std::vector<UniqueFd> silent;
  for (size_t i = 0; i < kLimit; ++i) {
    silent.push_back(Connect(port));
    ASSERT_TRUE(silent.back());
  }
  const steady_clock::time_point deadline =
      steady_clock::now() + std::chrono::seconds(3);
  // A finished connect does not mean the daemon has accepted, so the test waits for its
  // descriptors to reach 512 + 2 = 514.
  while (OpenDescriptorCount(daemon_->pid()) < kLimit + kOwnDescriptors &&
         steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(OpenDescriptorCount(daemon_->pid()), kLimit + kOwnDescriptors)
      << "the daemon does not hold them all";
  // Exactly 512 held connections must still be allowed, so the oldest one may not be closed yet.
  EXPECT_FALSE(ReadableNow(silent.front().get())) << "closed below the limit";

  silent.push_back(Connect(port));
  ASSERT_TRUE(silent.back());
  // Two seconds, after at most three spent waiting above, end before the 10 s hold of the first
  // client, so its close comes from the limit and not from the timer.
  EXPECT_EQ(ReadToEnd(silent.front().get(), std::chrono::seconds(2)), "");
  // The newcomer must be kept, which shows that room is made at the old end and not by refusing
  // the new connection.
  EXPECT_FALSE(ReadableNow(silent.back().get()));
  ExpectServed(port);
  EXPECT_TRUE(daemon_->running());
  // The served client sees its end at shutdown, a moment before the close.
  const steady_clock::time_point closed_by =
      steady_clock::now() + std::chrono::seconds(1);
  while (OpenDescriptorCount(daemon_->pid()) > kLimit + kOwnDescriptors &&
         steady_clock::now() < closed_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Only an upper bound, since the served client may have pushed out another silent one and left
  // fewer.
  EXPECT_LE(OpenDescriptorCount(daemon_->pid()), kLimit + kOwnDescriptors);
  if (capturing()) ExpectNoMoreLogs();
}

}  // namespace
}  // namespace ostrel_testing
