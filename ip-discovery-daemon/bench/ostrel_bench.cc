// Served connections per second of the daemon and of nginx on loopback, with
// one client at a time and with 16 concurrent clients.
//
//   ostrel_bench [--nginx PATH] [--connections N] [--seconds S]
//
// Each run ends after N served connections or S seconds, whichever is first.
// Both servers log one line per request to a drained Unix datagram socket.

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "daemon_harness.h"

namespace ostrel_testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRequest[] = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
constexpr char kBody[] = "<HTML>127.0.0.1</HTML>\r\n";
constexpr int kConcurrentClients = 16;

struct Settings {
  std::string nginx = "/usr/sbin/nginx";
  int connections = 5000;
  double seconds = 5.0;
};

struct Result {
  int served = 0;
  int failed = 0;
  double seconds = 0;
  double rate() const { return seconds > 0 ? served / seconds : 0; }
};

bool IsGoodReply(const std::optional<std::string>& reply) {
  const std::string body = kBody;
  return reply && reply->compare(0, 15, "HTTP/1.1 200 OK") == 0 &&
         reply->size() >= body.size() &&
         reply->compare(reply->size() - body.size(), body.size(), body) == 0;
}

// `clients` threads each repeat connect, request, read to the end.
Result Measure(uint16_t port, int clients, const Settings& settings) {
  std::atomic<int> started{0};
  std::atomic<int> served{0};
  std::atomic<int> failed{0};
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline =
      start + std::chrono::duration_cast<Clock::duration>(
                  std::chrono::duration<double>(settings.seconds));
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      while (Clock::now() < deadline &&
             started.fetch_add(1) < settings.connections) {
        if (IsGoodReply(Exchange(port, kRequest))) {
          ++served;
        } else {
          ++failed;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Result result;
  result.served = served;
  result.failed = failed;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

// Keeps the log socket empty so that a logging server never blocks on it.
class Drain {
 public:
  explicit Drain(SyslogSink* sink)
      : thread_([this, sink] {
          while (!stop_) sink->Receive(std::chrono::milliseconds(50));
        }) {}
  ~Drain() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// nginx in the foreground with a temporary prefix, returning a fixed body.
class Nginx {
 public:
  Nginx(const std::string& binary, uint16_t port, const std::string& log_socket)
      : prefix_(MakePrefix()) {
    const std::string config = prefix_ + "/nginx.conf";
    std::ofstream(config)
        << "user root;\n"  // the worker writes to the private log socket
           "worker_processes 1;\n"
           "daemon off;\n"
           "pid " << prefix_ << "/nginx.pid;\n"
           "error_log " << prefix_ << "/error.log;\n"
           "events { worker_connections 1024; }\n"
           "http {\n"
           "  access_log syslog:server=unix:" << log_socket << ";\n"
           "  keepalive_timeout 0;\n"
           "  server {\n"
           "    listen 127.0.0.1:" << port << ";\n"
           "    location / {\n"
           "      default_type text/html;\n"
           "      return 200 \"<HTML>127.0.0.1</HTML>\\r\\n\";\n"
           "    }\n"
           "  }\n"
           "}\n";
    const std::string error_log = prefix_ + "/error.log";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      setpgid(0, 0);
      execl(binary.c_str(), "nginx", "-p", prefix_.c_str(), "-c",
            config.c_str(), "-e", error_log.c_str(), nullptr);
      _exit(127);
    }
    setpgid(pid_, pid_);
    for (int i = 0; i < 500 && !Connect(port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!Connect(port)) {
      Stop();
      std::ifstream log(error_log);
      const std::string errors((std::istreambuf_iterator<char>(log)),
                               std::istreambuf_iterator<char>());
      std::filesystem::remove_all(prefix_);
      throw std::runtime_error("nginx did not start: " + errors);
    }
  }
  ~Nginx() {
    Stop();
    std::filesystem::remove_all(prefix_);
  }

 private:
  static std::string MakePrefix() {
    char pattern[] = "/tmp/ostrel-bench-nginx-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    // A worker that outlived its master is our child (we are a subreaper),
    // so the group is still ours to kill.
    if (waitpid(-pid_, nullptr, WNOHANG) == 0) {
      kill(-pid_, SIGKILL);
      while (waitpid(-pid_, nullptr, 0) > 0) {
      }
    }
    pid_ = -1;
  }

  std::string prefix_;
  pid_t pid_ = -1;
};

Settings ParseSettings(int argc, char** argv) {
  if (argc % 2 == 0) throw std::runtime_error("an option lacks its value");
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--nginx") {
      settings.nginx = argv[i + 1];
    } else if (name == "--connections") {
      settings.connections = atoi(argv[i + 1]);
    } else if (name == "--seconds") {
      settings.seconds = atof(argv[i + 1]);
    } else {
      throw std::runtime_error("unknown option " + name);
    }
  }
  return settings;
}

void PrintRow(const char* server, const Result& one, const Result& many) {
  printf("%-8s %14.0f %14.0f   (%d+%d served, %d+%d failed)\n", server,
         one.rate(), many.rate(), one.served, many.served, one.failed,
         many.failed);
}

int Run(int argc, char** argv) {
  const Settings settings = ParseSettings(argc, argv);
  SyslogSink sink;
  Drain drain(&sink);

  LaunchOptions options;
  const uint16_t ostrel_port = FreePort();
  options.args = {"-p", std::to_string(ostrel_port)};
  if (NamespaceUnavailableReason().empty()) {
    options.sink = &sink;
  } else {
    printf("note: the daemon logs to the system log (%s)\n",
           NamespaceUnavailableReason().c_str());
  }
  Result ostrel_one;
  Result ostrel_many;
  {
    Daemon daemon(options);
    if (daemon.WaitListening() != ostrel_port) {
      throw std::runtime_error("the daemon did not start");
    }
    ostrel_one = Measure(ostrel_port, 1, settings);
    ostrel_many = Measure(ostrel_port, kConcurrentClients, settings);
  }

  const uint16_t nginx_port = FreePort();
  Result nginx_one;
  Result nginx_many;
  {
    Nginx nginx(settings.nginx, nginx_port, sink.socket_path());
    nginx_one = Measure(nginx_port, 1, settings);
    nginx_many = Measure(nginx_port, kConcurrentClients, settings);
  }

  printf("connections/s   1 client   %d clients\n", kConcurrentClients);
  PrintRow("ostrel", ostrel_one, ostrel_many);
  PrintRow("nginx", nginx_one, nginx_many);
  printf("ratio    %14.2f %14.2f   (ostrel / nginx)\n",
         ostrel_one.rate() / nginx_one.rate(),
         ostrel_many.rate() / nginx_many.rate());
  return 0;
}

}  // namespace
}  // namespace ostrel_testing

int main(int argc, char** argv) {
  try {
    return ostrel_testing::Run(argc, argv);
  } catch (const std::exception& e) {
    fprintf(stderr, "ostrel_bench: %s\n", e.what());
    return 1;
  }
}
