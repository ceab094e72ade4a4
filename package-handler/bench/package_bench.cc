// Paired benchmark of packing and installing a generated product: Tarvik's
// Packager and UnPackager, created from Tarvik.dll through its class
// factory and driven through their interfaces as a script drives them,
// against plain Win32 programs doing the same work. Every run is a process
// of its own, so its peak memory (VmHWM) is its own.
// Packing runs once per thread count of the Packager's ThreadCount (default:
// 1 and one per core), and is also set against zlib's compress() of every
// file on one thread, with nothing written.
//   package_bench run <work folder> [files <count> | single <MiB>] [large <MiB>]
//                     [samples <n>] [threads <n>[,<n>...]]
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/apartment.h"
#include "framework/library.h"
#include "package-handler/bench/bench_product.h"
#include "package-handler/bench/plain_packaging.h"
#include "package-handler/format/parallel_packer.h"
#include "tarvik.h"

namespace package_bench {
namespace {

constexpr char kProductKey[] = "TarvikBench";

std::string ExecutablePath() {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('\\')); }

// The whole of a small file; "" when unreadable.
std::string ReadSmallFile(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text(16384, '\0');
  DWORD read = 0;
  if (!::ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) read = 0;
  ::CloseHandle(file);
  text.resize(read);
  return text;
}

// The peak resident size in KiB of the Linux process whose command line holds
// `token`, read from /proc (Wine maps Z: to /); 0 when none is found.
// NOTE: /proc/self would name the Wine server, which opens files for Wine.
unsigned long PeakMemoryKib(const std::string& token) {
  WIN32_FIND_DATAA found;
  const HANDLE find = ::FindFirstFileA("Z:\\proc\\*", &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  unsigned long peak = 0;
  do {
    const std::string pid = found.cFileName;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = ReadSmallFile("Z:\\proc\\" + pid + "\\cmdline");
    if (command.find(token) == std::string::npos) continue;
    const std::string status = ReadSmallFile("Z:\\proc\\" + pid + "\\status");
    const size_t at = status.find("VmHWM:");
    if (at != std::string::npos) peak = strtoul(status.c_str() + at + 6, nullptr, 10);
    break;
  } while (::FindNextFileA(find, &found));
  ::FindClose(find);
  return peak;
}

double Seconds(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  ::QueryPerformanceCounter(&now);
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

BSTR Bstr(const std::string& text) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
  return ::SysAllocString(wide.c_str());
}

// One of Tarvik's classes, from the DLL beside this program.
template <typename Interface>
Interface* CreateTarvikObject(REFCLSID clsid, REFIID iid) {
  // Kept loaded for the life of the program, as COM would.
  static const fw::UniqueLibrary dll =
      fw::LoadCodeLibrary(FolderOf(ExecutablePath()) + "\\Tarvik.dll");
  if (!dll) return nullptr;
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  const auto get = fw::FindExport<GetClassObject>(dll.get(), "DllGetClassObject");
  IClassFactory* factory = nullptr;
  if (!get || FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    return nullptr;
  }
  Interface* object = nullptr;
  factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
  factory->Release();
  return object;
}

// Packs with the manifest's wildcard section into `output_dir` on `threads`
// threads (0: the Packager's default).
bool PackWithTarvik(const std::string& manifest, const std::string& output_dir, LONG threads) {
  IPackager* packager = CreateTarvikObject<IPackager>(CLSID_Packager, IID_IPackager);
  if (!packager) return false;
  BSTR dir = Bstr(output_dir), path = Bstr(manifest);
  packager->put_SilentOperation(VARIANT_TRUE);
  packager->put_ThreadCount(threads);
  packager->put_OutputDir(dir);
  bool ok = SUCCEEDED(packager->DoPackagingFromDPA(path));
  LONG errors = 1;
  ok = ok && SUCCEEDED(packager->get_LastErrorNumber(&errors)) && errors == 0;
  ::SysFreeString(dir);
  ::SysFreeString(path);
  packager->Release();
  return ok;
}

bool InstallWithTarvik(const std::string& package, const std::string& destination) {
  IUnPackager* unpackager = CreateTarvikObject<IUnPackager>(CLSID_UnPackager, IID_IUnPackager);
  if (!unpackager) return false;
  BSTR dir = Bstr(destination), key = Bstr(kProductKey), path = Bstr(package);
  unpackager->put_AppDir(dir);
  unpackager->put_ProductKey(key);
  unpackager->put_InstallFlags(1);
  const bool ok = unpackager->UnPackageFile(path) == S_OK;
  ::SysFreeString(dir);
  ::SysFreeString(key);
  ::SysFreeString(path);
  unpackager->Release();
  return ok;
}

// Reads every file below `root` whole and compresses it with compress() as a
// package holds it (smaller files are stored); `slowest` gets the longest
// time one file took, in seconds, and `slowest_size` its size.
bool CompressWithZlib(const std::string& root, double* slowest, uint64_t* slowest_size) {
  std::vector<uint8_t> content, packed;
  for (const ListedFile& file : ListFiles(root)) {
    LARGE_INTEGER start;
    ::QueryPerformanceCounter(&start);
    const HANDLE in = ::CreateFileA(file.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    content.resize(static_cast<size_t>(file.size));
    DWORD read = 0;
    const bool ok = content.empty() || (::ReadFile(in, content.data(), static_cast<DWORD>(content.size()),
                                                   &read, nullptr) && read == content.size());
    ::CloseHandle(in);
    if (!ok) return false;
    if (content.size() >= package_format::kMinCompressedSize) {
      uLongf length = compressBound(static_cast<uLong>(content.size()));
      packed.resize(length);
      if (compress(packed.data(), &length, content.data(), static_cast<uLong>(content.size())) != Z_OK) {
        return false;
      }
    }
    const double seconds = Seconds(start);
    if (seconds > *slowest) {
      *slowest = seconds;
      *slowest_size = file.size;
    }
  }
  return true;
}

// The Packager's mode on `threads` threads.
std::string PackMode(LONG threads) { return "pack-tarvik:" + std::to_string(threads); }

// A child run: does one side's work and appends "seconds peak_kib
// slowest_file_seconds slowest_file_size" to `result` (the last two from
// the zlib run alone). Exit code 0 on success.
int RunChild(const std::string& mode, const std::string& a, const std::string& b,
             const std::string& result) {
  const fw::ApartmentScope apartment;
  LARGE_INTEGER start;
  ::QueryPerformanceCounter(&start);
  bool ok = false;
  double slowest = 0;
  uint64_t slowest_size = 0;
  if (mode == "zlib") ok = CompressWithZlib(a, &slowest, &slowest_size);
  if (mode.rfind("pack-tarvik:", 0) == 0) ok = PackWithTarvik(a, b, atol(mode.c_str() + 12));
  if (mode == "pack-plain") ok = PlainPack(a, b) >= 0;
  if (mode == "install-tarvik") ok = InstallWithTarvik(a, b);
  if (mode == "install-plain") ok = PlainInstall(a, b) >= 0;
  const double seconds = Seconds(start);
  FILE* out = fopen(result.c_str(), "w");
  if (!out) return 2;
  fprintf(out, "%.6f %lu %.6f %llu\n", seconds, PeakMemoryKib(result), slowest,
          static_cast<unsigned long long>(slowest_size));
  fclose(out);
  return ok ? 0 : 1;
}

struct Sample {
  double seconds = 0;
  unsigned long peak_kib = 0;
  double slowest_file_seconds = 0;
  unsigned long long slowest_file_size = 0;
};

// Runs this program as a child in `mode`; false when it failed.
bool RunSample(const std::string& work, const std::string& mode, const std::string& a,
               const std::string& b, Sample* sample) {
  const std::string result = work + "\\result.txt";
  std::string command = "\"" + ExecutablePath() + "\" " + mode + " \"" + a + "\" \"" + b +
                        "\" \"" + result + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return false;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  FILE* in = fopen(result.c_str(), "r");
  const bool read = in && fscanf(in, "%lf %lu %lf %llu", &sample->seconds, &sample->peak_kib,
                                &sample->slowest_file_seconds, &sample->slowest_file_size) == 4;
  if (in) fclose(in);
  ::DeleteFileA(result.c_str());
  if (code != 0 || !read) fprintf(stderr, "%s failed (exit code %lu)\n", mode.c_str(), code);
  return code == 0 && read;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

uint64_t TotalBytes(const std::string& root) {
  uint64_t total = 0;
  for (const ListedFile& file : ListFiles(root)) total += file.size;
  return total;
}

// One paired comparison: `samples` times Tarvik then plain.
bool Compare(const char* what, int samples, const std::string& work, uint64_t bytes,
             const std::string& tarvik_mode, const std::string& plain_mode,
             const std::string& input_tarvik, const std::string& input_plain,
             const std::string& output, bool output_is_folder) {
  std::vector<double> tarvik_rate, plain_rate, ratio;
  unsigned long tarvik_peak = 0, plain_peak = 0;
  for (int s = 0; s < samples; ++s) {
    Sample t, p;
    if (output_is_folder) RemoveTree(output);
    if (!RunSample(work, tarvik_mode, input_tarvik, output, &t)) return false;
    if (output_is_folder) {
      if (TotalBytes(output) != bytes) {
        fprintf(stderr, "%s: Tarvik wrote %llu bytes of %llu\n", what,
                static_cast<unsigned long long>(TotalBytes(output)),
                static_cast<unsigned long long>(bytes));
        return false;
      }
      RemoveTree(output);
    }
    const std::string plain_output = output_is_folder ? output : work + "\\plain.dpf";
    if (!RunSample(work, plain_mode, input_plain, plain_output, &p)) return false;
    const double mb = static_cast<double>(bytes) / 1e6;
    tarvik_rate.push_back(mb / t.seconds);
    plain_rate.push_back(mb / p.seconds);
    ratio.push_back(p.seconds / t.seconds);
    tarvik_peak = std::max(tarvik_peak, t.peak_kib);
    plain_peak = std::max(plain_peak, p.peak_kib);
    printf("  %s sample %d: Tarvik %.1f MB/s (%.2f s), plain %.1f MB/s (%.2f s)\n", what, s + 1,
           tarvik_rate.back(), t.seconds, plain_rate.back(), p.seconds);
  }
  printf("%s: Tarvik %.1f MB/s, plain %.1f MB/s, ratio %.2f (median of %d pairs); "
         "peak memory Tarvik %lu KiB, plain %lu KiB\n",
         what, Median(tarvik_rate), Median(plain_rate), Median(ratio), samples, tarvik_peak,
         plain_peak);
  fflush(stdout);
  return true;
}

// The Packager on each of `thread_counts` against zlib on one thread, on
// the same files in the same run: `samples` rounds of zlib, then every
// count. Prints medians, the ratios and each side's peak memory.
bool CompareWithZlib(int samples, const std::string& work, const std::string& product,
                     uint64_t bytes, const std::string& manifest,
                     const std::vector<LONG>& thread_counts) {
  const double mb = static_cast<double>(bytes) / 1e6;
  std::vector<double> zlib_seconds, slowest_seconds;
  std::vector<std::vector<double>> pack_seconds(thread_counts.size());
  std::vector<unsigned long> pack_peak(thread_counts.size());
  Sample zlib;
  unsigned long zlib_peak = 0;
  for (int s = 0; s < samples; ++s) {
    if (!RunSample(work, "zlib", product, "-", &zlib)) return false;
    zlib_seconds.push_back(zlib.seconds);
    slowest_seconds.push_back(zlib.slowest_file_seconds);
    zlib_peak = std::max(zlib_peak, zlib.peak_kib);
    for (size_t t = 0; t < thread_counts.size(); ++t) {
      Sample pack;
      ::DeleteFileA((work + "\\tarvik.dpf").c_str());  // not timed: what replacing it costs
      if (!RunSample(work, PackMode(thread_counts[t]), manifest, work, &pack)) return false;
      pack_seconds[t].push_back(pack.seconds);
      pack_peak[t] = std::max(pack_peak[t], pack.peak_kib);
    }
  }
  const double zlib_time = Median(zlib_seconds), slowest = Median(slowest_seconds);
  printf("zlib compress, 1 thr: %.1f MB/s (%.2f s), peak memory %lu KiB; slowest file %.1f MB "
         "in %.2f s\n",
         mb / zlib_time, zlib_time, zlib_peak, zlib.slowest_file_size / 1e6, slowest);
  for (size_t t = 0; t < thread_counts.size(); ++t) {
    const unsigned n = package_format::EffectivePackThreads(static_cast<unsigned>(thread_counts[t]));
    const double seconds = Median(pack_seconds[t]);
    const double ratio = zlib_time / seconds;
    printf("Packager, %u thr: %.1f MB/s (%.2f s), %.3f of zlib", n, mb / seconds, seconds, ratio);
    if (n == 1) {
      printf(" (goal 0.90)");
    } else {
      printf(", %.3f per thread (goal 0.75; the slowest file bounds it at %.3f)", ratio / n,
             std::min(1.0, zlib_time / slowest / n));
    }
    printf("; peak memory %lu KiB (times: medians of %d)\n", pack_peak[t], samples);
  }
  fflush(stdout);
  return true;
}

int RunBenchmark(int argc, char** argv) {
  const std::string work = argv[2];
  ProductShape shape;
  int samples = 3;
  std::vector<LONG> thread_counts = {1, 0};
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "files") shape.file_count = atoi(argv[i + 1]);
    if (key == "single") shape.single_file = strtoull(argv[i + 1], nullptr, 10) << 20;
    if (key == "large") shape.large_file = strtoull(argv[i + 1], nullptr, 10) << 20;
    if (key == "samples") samples = std::max(1, atoi(argv[i + 1]));
    if (key == "threads") {
      thread_counts.clear();
      for (const char* at = argv[i + 1]; *at;) {
        char* end = nullptr;
        thread_counts.push_back(strtol(at, &end, 10));
        at = *end == ',' ? end + 1 : end + strlen(end);
      }
    }
  }
  ::CreateDirectoryA(work.c_str(), nullptr);
  const std::string product = work + "\\product";
  RemoveTree(product);
  if (!GenerateProduct(product, shape)) {
    fprintf(stderr, "cannot generate the product in %s\n", product.c_str());
    return 1;
  }
  const uint64_t bytes = TotalBytes(product);
  printf("product: %zu files, %.1f MB\n", ListFiles(product).size(),
         static_cast<double>(bytes) / 1e6);
  const std::string manifest = work + "\\bench.dpa";
  FILE* out = fopen(manifest.c_str(), "w");
  if (!out) return 1;
  fprintf(out, "[Packaging]\noutputfilename=tarvik\n[All]\nsourcedir=%s\ndestdir=$APPDIR$\n"
          "filename=*.*\n", product.c_str());
  fclose(out);
  const std::string package = work + "\\tarvik.dpf";
  bool ok = CompareWithZlib(samples, work, product, bytes, manifest, thread_counts);
  for (const LONG threads : thread_counts) {
    const std::string what =
        "packing, " + (threads == 0 ? std::string("one thread per core") : std::to_string(threads) + " thr");
    ok = ok && Compare(what.c_str(), samples, work, bytes, PackMode(threads), "pack-plain",
                       manifest, product, work, false);
  }
  ok = ok && Compare("installing", samples, work, bytes, "install-tarvik", "install-plain",
                     package, package, work + "\\installed", true);
  RemoveTree(work + "\\installed");
  ::DeleteFileA((work + "\\plain.dpf").c_str());
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace package_bench

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "run") return package_bench::RunBenchmark(argc, argv);
  if (argc == 5) return package_bench::RunChild(argv[1], argv[2], argv[3], argv[4]);
  fprintf(stderr, "usage: package_bench run <work folder> [files <count> | single <MiB>] "
          "[large <MiB>] [samples <n>] [threads <n>[,<n>...]]\n");
  return 2;
}
