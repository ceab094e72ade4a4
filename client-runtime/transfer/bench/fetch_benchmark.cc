// Prints the time, rate and peak memory of fetching one URL into a file by
// the socket route and by the WinInet route, digesting as the bytes arrive
// ("+sha", as for a pinned package) and not, and the time of digesting the
// fetched file alone; with an https URL of the same file, also that one by
// both routes.
//   fetch_benchmark <url> <target file> [https url]
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "client-runtime/transfer/fetch_socket.h"
#include "client-runtime/transfer/route_choice.h"
#include "common/sha256.h"
#include "framework/message_wait.h"

namespace {

void Measure(const char* route, bool wininet, bool digest, const std::string& url, const std::string& target) {
  wexlor::SetRouteForTesting(wininet ? wexlor::RouteKind::kWininet : wexlor::RouteKind::kSocket);
  wexlor::CFetchSocket job;
  job.set_url(url);
  job.set_target_path(target);
  job.set_digest(digest);
  const ULONGLONG start = ::GetTickCount64();
  if (!job.Start() || !fw::PumpMessagesUntil([&] { return job.finished(); }, 120000)) {
    std::printf("%-17s failed\n", route);
    return;
  }
  const double seconds = static_cast<double>(::GetTickCount64() - start) / 1000.0;
  PROCESS_MEMORY_COUNTERS memory{};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
  const double mib = static_cast<double>(job.bytes_written()) / (1024.0 * 1024.0);
  std::printf("%-17s %8.1f MiB in %6.2f s  %8.1f MiB/s  peak working set %6.1f MiB  sha256 %.16s...\n", route, mib,
              seconds, seconds > 0 ? mib / seconds : 0.0,
              static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0), job.sha256().c_str());
}

// The digest by itself, from a file the system has cached.
void MeasureDigest(const std::string& target) {
  const ULONGLONG start = ::GetTickCount64();
  const std::string digest = common::FileSha256(target);
  const double seconds = static_cast<double>(::GetTickCount64() - start) / 1000.0;
  std::printf("%-17s of the fetched file in %6.2f s  sha256 %.16s...\n", "digest", seconds, digest.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: fetch_benchmark <url> <target file> [https url]\n");
    return 2;
  }
  Measure("socket+sha", false, true, argv[1], argv[2]);
  Measure("socket", false, false, argv[1], argv[2]);
  Measure("wininet+sha", true, true, argv[1], argv[2]);
  Measure("wininet", true, false, argv[1], argv[2]);
  if (argc == 4) {
    Measure("https-socket+sha", false, true, argv[3], argv[2]);
    Measure("https-socket", false, false, argv[3], argv[2]);
    Measure("https-wininet+sha", true, true, argv[3], argv[2]);
    Measure("https-wininet", true, false, argv[3], argv[2]);
  }
  MeasureDigest(argv[2]);
  return 0;
}
