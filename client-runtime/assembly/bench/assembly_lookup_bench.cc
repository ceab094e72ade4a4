// Figures for assembly lookups: loading the sections, finding the last
// object, and checking a chain of dependencies against the registry.
//   wine wexlor_assembly_bench.exe [sections]
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "client-runtime/assembly/assembly_database.h"
#include "common/install_records.h"
#include "framework/reg_key.h"

namespace {

// Product key of the records made here, which keeps them under one root that can be removed as a
// tree.
constexpr char kProduct[] = "AssemblyLookupBench";

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The peak does not fall during a run, so the difference of two readings shows growth above the
// earlier peak.
size_t PeakWorkingSetKb() {
  PROCESS_MEMORY_COUNTERS counters = {};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  return counters.PeakWorkingSetSize / 1024;
}

}  // namespace

// Writes a chain of objects and matching registry records, times the database on them, then
// removes both. The exit code is 0 when the whole chain was found. With more than 10000 sections
// the walk stops at its limit and the chain is reported absent.
int main(int argc, char** argv) {
  const int sections = argc > 1 ? std::atoi(argv[1]) : 2000;
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  const std::string path = std::string(temp) + "assembly_lookup_bench.dga";
  {
    // Object i depends on object i + 1; every object is installed.
    std::ofstream out(path, std::ios::binary);
    out << "[Version]\r\nComponentVersion=1.0\r\n";
    for (int i = 0; i < sections; ++i) {
      out << "[Object" << i << "]\r\nPackage=package" << i << "\r\n";
      // The last object gets no dependency, which ends the chain.
      if (i + 1 < sections) out << "DependsOn1=Object" << i + 1 << "\r\n";
    }
  }
  for (int i = 0; i < sections; ++i) {
    fw::RegKey key;
    key.Create(HKEY_CURRENT_USER,
               common::ComponentsKeyPath(kProduct) + "\\Object" + std::to_string(i));
    key.WriteString("Version", "1.0", false);
  }
  // Taken before the database exists, so the later difference leaves out the set-up.
  const size_t baseline_kb = PeakWorkingSetKb();

  wexlor::CAssemblyDatabase database;
  database.SetAssemblyFile(path);
  database.SetProductKey(kProduct);
  auto start = std::chrono::steady_clock::now();
  // Loaded explicitly, so that the lookups timed below do not include the parsing.
  database.LoadEntries();
  const double load_ms = MillisecondsSince(start);

  const std::string last = "Object" + std::to_string(sections - 1);
  constexpr int kFinds = 200;
  std::string package;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFinds; ++i) database.FindPackage(last, &package);
  const double find_ms = MillisecondsSince(start) / kFinds;

  start = std::chrono::steady_clock::now();
  // With 2000 sections, Object1999 is checked first and Object0 last.
  const bool exists = database.DoesObjectExistLocally("Object0", nullptr, false, true);
  const double chain_ms = MillisecondsSince(start);

  std::printf("sections                      %d\n", sections);
  std::printf("load entries                  %.1f ms\n", load_ms);
  std::printf("find package of the last one  %.3f ms\n", find_ms);
  std::printf("check the whole chain         %.1f ms (%.3f ms per object, %s)\n", chain_ms,
              chain_ms / sections, exists ? "present" : "absent");
  std::printf("peak working set              %zu KB (%zu KB above the set-up)\n",
              PeakWorkingSetKb(), PeakWorkingSetKb() - baseline_kb);

  fw::RegKey::DeleteTree(HKEY_CURRENT_USER, common::RecordRootPath(kProduct));
  ::DeleteFileA(path.c_str());
  return exists ? 0 : 1;
}
