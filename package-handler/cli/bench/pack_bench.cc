// The native half of run_package_bench.sh: `tarvik pack` of the manifest
// that package_bench wrote into the work folder, on each thread count,
// against zlib's compress() of every file of its product on one thread, with
// nothing written, on the same files in the same run. Every run is a
// process of its own; prints median MB/s, the ratios and each run's peak
// resident memory.
//   tarvik_pack_bench <tarvik> <work folder> [samples <n>] [threads <n>[,<n>...]]
// (other keys of package_bench's command line are skipped).
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package-handler/format/package_file.h"
#include "package-handler/format/parallel_packer.h"

// Handed to posix_spawn so that the packer runs in the same environment as the benchmark.
extern char** environ;

namespace {

struct File {
  std::string path;
  // Taken from stat while listing; the zlib run later expects to read exactly this many bytes.
  uint64_t size = 0;
};

// Walks the tree depth first and appends regular files. A folder that cannot be opened adds
// nothing, and stat follows links, so a link to a file counts with its target's size.
void ListInto(const std::string& folder, std::vector<File>* files) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat status;
    // An entry that cannot be examined, such as a dangling link, is left out of the totals and of
    // the zlib run.
    if (::stat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      ListInto(path, files);
    } else if (S_ISREG(status.st_mode)) {
      files->push_back({path, static_cast<uint64_t>(status.st_size)});
    }
  }
  ::closedir(dir);
}

// What one run in a process of its own took.
struct Run {
  double seconds = 0;
  // Linux gives ru_maxrss in KiB, so it is stored without conversion.
  long peak_kib = 0;
  bool ok = false;
};

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reaps `child` with wait4, which returns the resource use of that one process. A failed fork
// arrives as -1 and stops at the first test, because wait4 would take -1 to mean any child. The
// time includes starting and ending the process.
Run Wait(pid_t child, std::chrono::steady_clock::time_point start) {
  Run run;
  int status = 0;
  struct rusage usage = {};
  run.ok = child > 0 && ::wait4(child, &status, 0, &usage) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  run.seconds = Since(start);
  run.peak_kib = usage.ru_maxrss;
  return run;
}

// Reads every file whole and compresses it as a package holds it (smaller
// files are stored); `slowest` gets the longest time one file took and
// `slowest_size` its size, written to `report`.
Run CompressWithZlib(const std::vector<File>& files, int report) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    // Both buffers keep their capacity from file to file, so the run does not allocate anew for
    // each one.
    std::vector<uint8_t> content, packed;
    double slowest = 0;
    uint64_t slowest_size = 0;
    for (const File& file : files) {
      const auto file_start = std::chrono::steady_clock::now();
      const int fd = ::open(file.path.c_str(), O_RDONLY);
      content.resize(file.size);
      // One read call has to deliver the whole file; a shorter count ends the child with status 1,
      // which Wait turns into a failed run.
      const bool read = fd >= 0 && ::read(fd, content.data(), content.size()) ==
                                       static_cast<ssize_t>(content.size());
      if (fd >= 0) ::close(fd);
      // The child leaves through _exit, which skips the stdio buffers copied from the parent, so
      // pending output is not printed twice.
      if (!read) ::_exit(1);
      if (content.size() >= package_format::kMinCompressedSize) {
        // compressBound gives the worst-case size, so compress cannot run out of room; `length`
        // then receives the actual size.
        uLongf length = compressBound(content.size());
        packed.resize(length);
        if (compress(packed.data(), &length, content.data(), content.size()) != Z_OK) ::_exit(1);
      }
      const double seconds = Since(file_start);
      if (seconds > slowest) {
        slowest = seconds;
        slowest_size = file.size;
      }
    }
    // Two doubles fit easily into the pipe's buffer, so the child can finish although the parent
    // reads them only after waiting for it.
    const double figures[2] = {slowest, static_cast<double>(slowest_size)};
    ::_exit(::write(report, figures, sizeof(figures)) == sizeof(figures) ? 0 : 1);
  }
  return Wait(child, start);
}

Run PackWithTarvik(const std::string& tarvik, const std::string& manifest,
                   const std::string& output_dir, unsigned threads) {
  const std::string jobs = std::to_string(threads);
  // The map Z:=/ makes drive Z: stand for the root folder, so manifest paths on that drive reach
  // the local files. The null pointer ends the list as posix_spawn requires.
  const char* const argv[] = {tarvik.c_str(), "pack", manifest.c_str(), "-o", output_dir.c_str(),
                              "-j", jobs.c_str(), "--map", "Z:=/", nullptr};
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  if (::posix_spawn(&child, tarvik.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                    environ) != 0) {
    // A default Run has `ok` false, so a failed start is handled like a failed pack.
    return Run();
  }
  return Wait(child, start);
}

// Sorts its own copy: {3, 1, 2} gives 2 and {4, 1, 3, 2} gives 2.5. `values` must not be empty,
// which main ensures by taking at least one sample.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tarvik_pack_bench <tarvik> <work folder> [samples <n>] "
                 "[threads <n>[,<n>...]]\n");
    return 2;
  }
  const std::string tarvik = argv[1], work = argv[2];
  int samples = 3;
  std::vector<unsigned> thread_counts = {1, 0};
  // Arguments are read as key and value pairs; an unknown key is skipped with its value, and a
  // last key without a value is ignored.
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "samples") samples = std::max(1, std::atoi(argv[i + 1]));
    if (key == "threads") {
      thread_counts.clear();
      // "1,4,0" gives 1, 4 and 0. Any character other than a comma after a number ends the list,
      // so the loop also ends on text that is no number.
      for (const char* at = argv[i + 1]; *at;) {
        char* end = nullptr;
        thread_counts.push_back(static_cast<unsigned>(std::strtoul(at, &end, 10)));
        at = *end == ',' ? end + 1 : end + std::strlen(end);
      }
    }
  }
  std::vector<File> files;
  ListInto(work + "/product", &files);
  uint64_t bytes = 0;
  for (const File& file : files) bytes += file.size;
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("native, product: %zu files, %.1f MB\n", files.size(), mb);
  const std::string manifest = work + "/bench.dpa", output_dir = work + "/native";
  ::mkdir(output_dir.c_str(), 0777);

  int report[2];
  if (::pipe(report) != 0) return 1;
  std::vector<double> zlib_seconds, slowest_seconds;
  double slowest_size = 0;
  long zlib_peak = 0;
  std::vector<std::vector<double>> pack_seconds(thread_counts.size());
  std::vector<long> pack_peak(thread_counts.size());
  // Each sample runs zlib and then every thread count, so a slow phase of the machine tends to
  // affect both sides of the ratio.
  for (int s = 0; s < samples; ++s) {
    const Run zlib = CompressWithZlib(files, report[1]);
    double figures[2];
    // `ok` is tested before reading: the parent keeps the write end open, so reading after a child
    // that wrote nothing would block forever.
    if (!zlib.ok || ::read(report[0], figures, sizeof(figures)) != sizeof(figures)) {
      std::fprintf(stderr, "zlib run failed\n");
      return 1;
    }
    zlib_seconds.push_back(zlib.seconds);
    slowest_seconds.push_back(figures[0]);
    slowest_size = figures[1];
    zlib_peak = std::max(zlib_peak, zlib.peak_kib);
    for (size_t t = 0; t < thread_counts.size(); ++t) {
      ::unlink((output_dir + "/tarvik.dpf").c_str());  // not timed: what replacing it costs
      const Run pack = PackWithTarvik(tarvik, manifest, output_dir, thread_counts[t]);
      if (!pack.ok) {
        std::fprintf(stderr, "tarvik pack -j %u failed\n", thread_counts[t]);
        return 1;
      }
      pack_seconds[t].push_back(pack.seconds);
      pack_peak[t] = std::max(pack_peak[t], pack.peak_kib);
    }
  }
  const double zlib_time = Median(zlib_seconds), slowest = Median(slowest_seconds);
  std::printf("native zlib compress, 1 thr: %.1f MB/s (%.2f s), peak memory %ld KiB; slowest "
              "file %.1f MB in %.2f s\n",
              mb / zlib_time, zlib_time, zlib_peak, slowest_size / 1e6, slowest);
  for (size_t t = 0; t < thread_counts.size(); ++t) {
    // The per-thread figure divides by this count and not by the requested one, which may be 0.
    const unsigned n = package_format::EffectivePackThreads(thread_counts[t]);
    const double seconds = Median(pack_seconds[t]);
    // Above 1 means faster than zlib: 10 s against 4 s gives 2.5.
    const double ratio = zlib_time / seconds;
    std::printf("native tarvik pack, %u thr: %.1f MB/s (%.2f s), %.3f of zlib", n, mb / seconds,
                seconds, ratio);
    if (n == 1) {
      std::printf(" (goal 0.90)");
    } else {
      // The bound treats the slowest file as work that one thread must do alone. With 10 s in
      // total, 2.5 s for that file and 8 threads, the speedup is at most 4, or 0.5 per thread.
      std::printf(", %.3f per thread (goal 0.75; the slowest file bounds it at %.3f)", ratio / n,
                  std::min(1.0, zlib_time / slowest / n));
    }
    std::printf("; peak memory %ld KiB (times: medians of %d)\n", pack_peak[t], samples);
  }
  return 0;
}
