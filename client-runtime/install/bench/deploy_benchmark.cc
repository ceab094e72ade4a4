// One side of the deployment benchmark per run, each its own process:
//   deploy_benchmark deploy <socket|wininet> <sequential|overlap> <base url> <assembly> <object> <product key>
//                    <app dir>
//     installs <object> and its dependencies through RemoteObject and its
//     install thread, as a page does, each package fetched after the one
//     before it is installed or while it installs;
//   deploy_benchmark unpack <product key> <assembly> <app dir> <package>...
//     installs packages already fetched, in order, with Tarvik's UnPackager
//     created through its class factory, given the assembly as the install
//     thread gives it.
// Prints one line: "<what> <seconds> s, peak working set <MiB> MiB" (a
// deployment adds ", fetching <seconds> s": from each "fetching package"
// report to the package's first unpack report, and ", sink calls <n>": the
// calls that crossed to the caller's thread) or the failure. The
// product's records are removed before and after.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "client-runtime/install/install_thread.h"
#include "client-runtime/install/remote_object.h"
#include "client-runtime/transfer/route_choice.h"
#include "client-runtime/transfer/wininet_fetcher.h"
#include "common/install_records.h"
#include "common/registry_paths.h"
#include "framework/apartment.h"
#include "framework/bstr.h"
#include "framework/com_object.h"
#include "framework/com_ptr.h"
#include "framework/message_wait.h"
#include "framework/reg_key.h"
#include "tarvik.h"

namespace {

constexpr DWORD kTimeLimitMs = 600000;
constexpr LONG kPerUser = 1;

ULONGLONG Now() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<ULONGLONG>(now.QuadPart);
}

double Seconds(ULONGLONG ticks) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

// Keeps the last status, whether the install thread has ended, the time
// spent fetching and the number of calls. The install thread's calls arrive
// synchronously, so their times are its own.
class StatusSink : public fw::ComObject<StatusSink, IKELDEvents> {
 public:
  HRESULT STDMETHODCALLTYPE Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR, LONG progress, LONG total) override {
    ++calls;
    Mark(type, progress, total);
    if (type == KELD_PROGRESS_INSTALL && progress > 0) fetch_start = Now();
    if (type == KELD_PROGRESS_UNPACKAGE && fetch_start) {
      fetching += Now() - fetch_start;
      fetch_start = 0;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanContinue(VARIANT_BOOL* value) override {
    ++calls;
    *value = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Finished() override {
    ++calls;
    if (!phases[kFinished]) phases[kFinished] = Now();
    finished = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(LONG* value) override {
    ++calls;
    *value = code;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(LONG value) override {
    ++calls;
    code = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusText(BSTR value) override {
    ++calls;
    text = fw::FromBstr(value);
    return S_OK;
  }

  // The moments of a deployment's first package, from the reports.
  enum Phase { kStarting, kFetching, kDownloaded, kUnpacking, kTested, kInstalled, kFinished, kPhases };
  void Mark(ENUM_KELD_PROGRESS_TYPES type, LONG progress, LONG total) {
    const auto first = [this](Phase phase) {
      if (!phases[phase]) phases[phase] = Now();
    };
    if (type == KELD_PROGRESS_INSTALL) first(progress > 0 ? kFetching : kStarting);
    if (type == KELD_PROGRESS_DOWNLOAD && total > 0 && progress == total) first(kDownloaded);
    if (type == KELD_PROGRESS_UNPACKAGE && !phases[kUnpacking]) phases[kUnpacking] = Now();
    // Each unpack run ends with (100, 100): the test run, then the real one.
    if (type == KELD_PROGRESS_UNPACKAGE && progress == 100 && total == 100) first(phases[kTested] ? kInstalled : kTested);
  }
  ULONGLONG phases[kPhases] = {};

  bool finished = false;
  LONG code = 0;
  std::string text;
  ULONGLONG fetch_start = 0;
  ULONGLONG fetching = 0;
  long calls = 0;
};

void RemoveRecords(const std::string& product) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    fw::RegKey::DeleteTree(root, common::RecordRootPath(product));
    fw::RegKey::DeleteTree(root, std::string(common::kLegacyProductRoot) + "\\" + product);
  }
}

void PrintFigures(const std::string& what, ULONGLONG start, ULONGLONG fetching = 0, long calls = 0) {
  const double seconds = Seconds(Now() - start);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
  std::printf("%s %.3f s, peak working set %.1f MiB", what.c_str(), seconds,
              static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0));
  if (calls) std::printf(", fetching %.3f s, sink calls %ld", Seconds(fetching), calls);
  std::printf("\n");
}

bool Deploy(const std::string& route, const std::string& order, const std::string& base_url,
            const std::string& assembly, const std::string& object, const std::string& product,
            const std::string& app_dir) {
  wexlor::SetRouteForTesting(route == "wininet" ? wexlor::RouteKind::kWininet : wexlor::RouteKind::kSocket);
  wexlor::SetSequentialDownloadsForTesting(order == "sequential");
  if (common::SetLegacyProductString(HKEY_CURRENT_USER, product, "", "KVB", assembly) != S_OK) return false;
  const ULONGLONG start = Now();
  fw::ComPtr<IRemoteObject> remote;
  if (FAILED(wexlor::CRemoteObject::Create(IID_IRemoteObject, remote.put_void()))) return false;
  remote->put_ProductKey(fw::ToBstr(product).get());
  remote->put_InstallDir(fw::ToBstr(app_dir).get());
  remote->put_InstallFlags(kPerUser);
  fw::ComPtr<StatusSink> sink;
  sink.attach(new StatusSink());
  if (remote->GetObjectAndInstallAsync(fw::ToBstr(object).get(), fw::ToBstr(base_url).get(),
                                       static_cast<IKELDEvents*>(sink.get())) != S_OK ||
      !fw::PumpMessagesUntil([&] { return sink->finished; }, kTimeLimitMs)) {
    std::printf("deploy failed: no end in time\n");
    return false;
  }
  if (sink->code != 0) {
    std::printf("deploy failed: status %ld %s\n", static_cast<long>(sink->code), sink->text.c_str());
    return false;
  }
  PrintFigures("deploy", start, sink->fetching, sink->calls);
  // Where the time of the first package went, in ms from the call.
  static const char* const kNames[] = {"thread started", "fetch begun", "downloaded", "unpack begun",
                                       "test run done", "installed", "finished"};
  std::printf("phases:");
  ULONGLONG before = start;
  for (int phase = 0; phase < StatusSink::kPhases; ++phase) {
    const ULONGLONG at = sink->phases[phase];
    if (!at) continue;
    std::printf(" %s +%.1f;", kNames[phase], Seconds(at - before) * 1000.0);
    before = at;
  }
  std::printf("\n");
  return true;
}

bool Unpack(const std::string& product, const std::string& assembly, const std::string& app_dir, int count,
            char** packages) {
  const ULONGLONG start = Now();
  for (int i = 0; i < count; ++i) {
    fw::ComPtr<IUnPackager> unpackager;
    if (FAILED(::CoCreateInstance(CLSID_UnPackager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnPackager,
                                  unpackager.put_void()))) {
      std::printf("unpack failed: no UnPackager (is Tarvik.dll registered?)\n");
      return false;
    }
    unpackager->put_AppDir(fw::ToBstr(app_dir).get());
    unpackager->put_ProductKey(fw::ToBstr(product).get());
    unpackager->put_GlobalAssemblyPath(fw::ToBstr(assembly).get());
    unpackager->put_InstallFlags(kPerUser);
    if (unpackager->UnPackageFile(fw::ToBstr(packages[i]).get()) != S_OK) {
      std::printf("unpack failed: %s\n", packages[i]);
      return false;
    }
  }
  PrintFigures("unpack", start);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const bool deploy = command == "deploy" && argc == 9;
  const bool unpack = command == "unpack" && argc > 5;
  if (!deploy && !unpack) {
    std::fprintf(stderr, "usage: see the head of deploy_benchmark.cc\n");
    return 2;
  }
  bool ok = false;
  {
    const fw::ApartmentScope apartment;
    const std::string product = deploy ? argv[7] : argv[2];
    RemoveRecords(product);
    ok = deploy ? Deploy(argv[2], argv[3], argv[4], argv[5], argv[6], product, argv[8])
                : Unpack(product, argv[3], argv[4], argc - 5, argv + 5);
    RemoveRecords(product);
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}
