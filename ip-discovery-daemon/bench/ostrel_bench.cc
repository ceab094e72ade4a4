// Served connections per second, latency and listen-queue drops of the
// daemon and of nginx on loopback: one client, 32 concurrent clients, and
// 32 clients beside 32 silent ones (they connect and send nothing).
//
//   ostrel_bench [--nginx PATH] [--samples N] [--seconds S] [--connections N]
//
// Both servers run side by side; every sample measures each load on one,
// then on the other. A run ends after N exchanges or S seconds, whichever
// is first. Both servers log one line per request to a drained Unix
// datagram socket. As root the bench runs in a network namespace of its
// own, so the drop counters count only its connections.

#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ip-discovery-daemon/tests/daemon_harness.h"

namespace ostrel_testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRequest[] = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
constexpr char kBody[] = "<HTML>127.0.0.1</HTML>\r\n";

struct Settings {
  std::string nginx = "/usr/sbin/nginx";
  int samples = 3;
  double seconds = 2.0;
  int connections = 50000;
};

struct Load {
  const char* name;
  int clients;
  int silent;
};

constexpr Load kLoads[] = {
    {"1 client", 1, 0},
    {"32 clients", 32, 0},
    {"32 + 32 silent", 32, 32},
};

struct Result {
  int served = 0;
  int failed = 0;
  double seconds = 0;
  long drops = 0;
  std::vector<double> latencies_ms;
  std::vector<double> sample_rates;

  double rate() const { return seconds > 0 ? served / seconds : 0; }
  void Add(Result&& run) {
    served += run.served;
    failed += run.failed;
    seconds += run.seconds;
    drops += run.drops;
    sample_rates.push_back(run.rate());
    latencies_ms.insert(latencies_ms.end(), run.latencies_ms.begin(),
                        run.latencies_ms.end());
  }
};

bool IsGoodReply(const std::optional<std::string>& reply) {
  const std::string body = kBody;
  return reply && reply->compare(0, 15, "HTTP/1.1 200 OK") == 0 &&
         reply->size() >= body.size() &&
         reply->compare(reply->size() - body.size(), body.size(), body) == 0;
}

// Connections the listen queue dropped, from the namespace's TCP counters.
long ListenQueueDrops() {
  std::ifstream netstat("/proc/net/netstat");
  std::string names;
  std::string values;
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream name_fields(names);
    std::istringstream value_fields(values);
    std::string name;
    std::string value;
    long drops = 0;
    while (name_fields >> name && value_fields >> value) {
      if (name == "ListenDrops") drops = atol(value.c_str());
    }
    return drops;  // counts overflows of the queue as well
  }
  return 0;
}

// Holds one connection open without sending until the run ends; a
// connection that the server closes is replaced.
void HoldSilent(uint16_t port, const std::atomic<bool>& stop,
                std::atomic<int>* holding) {
  bool counted = false;
  while (!stop) {
    UniqueFd client = Connect(port);
    if (!client) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (!counted) ++*holding;
    counted = true;
    pollfd entry = {client.get(), POLLIN, 0};
    while (!stop && poll(&entry, 1, 20) == 0) {
    }
  }
}

// `load.clients` threads each repeat connect, request, read to the end,
// while `load.silent` threads hold silent connections.
Result Measure(uint16_t port, const Load& load, const Settings& settings) {
  std::atomic<bool> stop_silent{false};
  std::atomic<int> holding{0};
  std::vector<std::thread> silent;
  for (int i = 0; i < load.silent; ++i) {
    silent.emplace_back(HoldSilent, port, std::cref(stop_silent), &holding);
  }
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
  while (holding < load.silent && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::atomic<int> started{0};
  std::atomic<int> served{0};
  std::atomic<int> failed{0};
  std::mutex merge;
  std::vector<double> latencies_ms;
  const long drops_before = ListenQueueDrops();
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline =
      start + std::chrono::duration_cast<Clock::duration>(
                  std::chrono::duration<double>(settings.seconds));
  std::vector<std::thread> clients;
  for (int i = 0; i < load.clients; ++i) {
    clients.emplace_back([&] {
      std::vector<double> own;
      while (Clock::now() < deadline &&
             started.fetch_add(1) < settings.connections) {
        const Clock::time_point sent = Clock::now();
        if (IsGoodReply(Exchange(port, kRequest))) {
          own.push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - sent)
                  .count());
          ++served;
        } else {
          ++failed;
        }
      }
      std::lock_guard<std::mutex> lock(merge);
      latencies_ms.insert(latencies_ms.end(), own.begin(), own.end());
    });
  }
  for (std::thread& thread : clients) thread.join();
  Result result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.drops = ListenQueueDrops() - drops_before;
  result.served = served;
  result.failed = failed + (load.silent - holding);
  result.latencies_ms = std::move(latencies_ms);
  stop_silent = true;
  for (std::thread& thread : silent) thread.join();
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
           "  client_header_timeout 10s;\n"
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

// A fresh network namespace with its loopback up; false when not allowed.
// Must run before any thread starts, so that every thread shares it.
bool EnterPrivateNetwork() {
  if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
  UniqueFd control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq loopback = {};
  strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  if (!control || ioctl(control.get(), SIOCGIFFLAGS, &loopback) != 0) {
    throw std::runtime_error("cannot read the loopback interface");
  }
  loopback.ifr_flags |= IFF_UP;
  if (ioctl(control.get(), SIOCSIFFLAGS, &loopback) != 0) {
    throw std::runtime_error("cannot bring the loopback interface up");
  }
  return true;
}

Settings ParseSettings(int argc, char** argv) {
  if (argc % 2 == 0) throw std::runtime_error("an option lacks its value");
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--nginx") {
      settings.nginx = argv[i + 1];
    } else if (name == "--samples") {
      settings.samples = std::max(1, atoi(argv[i + 1]));
    } else if (name == "--seconds") {
      settings.seconds = atof(argv[i + 1]);
    } else if (name == "--connections") {
      settings.connections = atoi(argv[i + 1]);
    } else {
      throw std::runtime_error("unknown option " + name);
    }
  }
  return settings;
}

double Percentile(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  const size_t index = static_cast<size_t>(fraction * (sorted.size() - 1));
  return sorted[index];
}

void PrintRow(const char* load, const char* server, Result& result) {
  std::sort(result.latencies_ms.begin(), result.latencies_ms.end());
  std::string rates;
  for (const double rate : result.sample_rates) {
    rates += " " + std::to_string(static_cast<long>(rate));
  }
  printf("%-15s %-7s %8.0f %8.3f %8.3f %8.1f %6ld %6d  %s\n", load, server,
         result.rate(), Percentile(result.latencies_ms, 0.5),
         Percentile(result.latencies_ms, 0.99),
         result.latencies_ms.empty() ? 0.0 : result.latencies_ms.back(),
         result.drops, result.failed, rates.c_str());
}

int Run(int argc, char** argv) {
  const Settings settings = ParseSettings(argc, argv);
  const bool private_network = EnterPrivateNetwork();
  if (!private_network) {
    printf("note: shared network namespace; drops count every connection\n");
  }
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
  Daemon daemon(options);
  if (daemon.WaitListening() != ostrel_port) {
    throw std::runtime_error("the daemon did not start");
  }
  const uint16_t nginx_port = FreePort();
  Nginx nginx(settings.nginx, nginx_port, sink.socket_path());

  constexpr size_t kLoadCount = std::size(kLoads);
  Result ostrel[kLoadCount];
  Result reference[kLoadCount];
  for (int sample = 0; sample < settings.samples; ++sample) {
    for (size_t load = 0; load < kLoadCount; ++load) {
      ostrel[load].Add(Measure(ostrel_port, kLoads[load], settings));
      reference[load].Add(Measure(nginx_port, kLoads[load], settings));
    }
  }

  printf("%d samples of %.1f s or %d exchanges per load and server\n",
         settings.samples, settings.seconds, settings.connections);
  printf("%-15s %-7s %8s %8s %8s %8s %6s %6s  %s\n", "load", "server",
         "conn/s", "p50 ms", "p99 ms", "max ms", "drops", "failed",
         "conn/s per sample");
  for (size_t load = 0; load < kLoadCount; ++load) {
    PrintRow(kLoads[load].name, "ostrel", ostrel[load]);
    PrintRow(kLoads[load].name, "nginx", reference[load]);
    printf("%-15s %-7s %8.2f\n", "", "ratio",
           ostrel[load].rate() / reference[load].rate());
  }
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
