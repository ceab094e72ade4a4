// A Windows program for the runner's test; what it does is its first argument:
//   fail-once <file>      the first run (no <file> yet) ends with status 1
//                         and prints nothing; a later run prints and succeeds
//   print-then-hang <ms>  prints a line, then sleeps <ms> milliseconds
//   leave-helper <ms>     starts a copy of itself that inherits its handles
//                         and hangs for <ms>, then ends at once
//   crash                 raises an access violation that nothing handles
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/tests/first_run.h"

namespace {

bool StartHangingCopy(const char* ms) {
  char self[MAX_PATH];
  if (::GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) return false;
  std::string command = std::string("\"") + self + "\" print-then-hang " + ms;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "fail-once") == 0 && argc > 2) {
    if (FirstRun(argv[2])) return 1;
    std::puts("a later run");
    return 0;
  }
  if (std::strcmp(mode, "print-then-hang") == 0 && argc > 2) {
    std::puts("printed before the hang");
    std::fflush(stdout);
    ::Sleep(std::strtoul(argv[2], nullptr, 10));
    return 0;
  }
  if (std::strcmp(mode, "leave-helper") == 0 && argc > 2) {
    if (!StartHangingCopy(argv[2])) return 2;
    std::puts("helper started");
    return 0;
  }
  if (std::strcmp(mode, "crash") == 0) {
    ::RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
  }
  std::fprintf(stderr, "unknown mode\n");
  return 3;
}
