// Runs the real daemon on loopback, talks to it over TCP and reads what it
// sends to the system log.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <syslog.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_harness.h"

namespace ostrel_testing {
namespace {

using std::chrono::steady_clock;

constexpr char kReply[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Length: 24\r\n"
    "Connection: close\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<HTML>127.0.0.1</HTML>\r\n";
constexpr char kUsage[] = "Ostrel [?] [-p tcp_port_number]\n";
constexpr char kGet[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr int kInfo = LOG_USER | LOG_INFO;
constexpr int kError = LOG_USER | LOG_ERR;

bool ExitedWithZero(std::optional<int> status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

class OstrelTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    daemon_ = std::make_unique<Daemon>(options);
    return *daemon_;
  }

  // Starts the daemon on a free port; 0 when it does not listen there.
  uint16_t StartServing() {
    const uint16_t port = FreePort();
    Daemon& daemon = Start({"-p", std::to_string(port)});
    if (daemon.WaitListening() != port) return 0;
    if (capturing()) {
      ExpectLog(kInfo, "Listening for request on TCP port " +
                           std::to_string(port));
    }
    return port;
  }

  std::optional<LogLine> NextLog(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const std::optional<std::string> datagram = sink_->Receive(timeout);
    if (!datagram) return std::nullopt;
    std::optional<LogLine> line = ParseLogLine(*datagram);
    EXPECT_TRUE(line) << "not a syslog datagram: " << *datagram;
    return line;
  }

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
    EXPECT_EQ(ReadToEnd(client.get(), std::chrono::seconds(5)), kReply);
    if (capturing()) {
      ExpectLog(kInfo, "Serving request from 127.0.0.1:" +
                           std::to_string(LocalPort(client.get())));
    }
  }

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
      if (c.reset) CloseWithReset(std::move(client));
    }
    // Whatever the daemon logged about that client comes before the next.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
    EXPECT_EQ(daemon.WaitListening(), c.port);
    ExpectLog(kInfo,
              "Listening for request on TCP port " + std::to_string(c.port));
  }
}

TEST_F(OstrelTest, NonNumericPortLetsTheSystemChoose) {
  Daemon& daemon = Start({"-p", "abc"});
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
  ASSERT_EQ(listen(holder.get(), 1), 0);

  Daemon& daemon = Start({"-p", std::to_string(port)});
  EXPECT_TRUE(ExitedWithZero(daemon.launcher_status()));
  ASSERT_TRUE(daemon.forked());
  EXPECT_TRUE(ExitedWithZero(daemon.WaitExit()));
  ExpectLog(kError, "Unable to bind at TCP port #: " + std::to_string(port) +
                        ", program exit");
  ExpectNoMoreLogs();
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
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(ExitedWithZero(daemon_->Terminate(std::chrono::seconds(3))));
    ExpectLog(kInfo, "Received terminate signal, exit");
    ExpectNoMoreLogs();
    if (silent_client) {
      EXPECT_EQ(ReadToEnd(client.get(), std::chrono::seconds(1)), "");
    }
  }
}

}  // namespace
}  // namespace ostrel_testing
