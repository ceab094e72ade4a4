// Appends one line with its arguments to the file named by
// TARVIK_TEST_ARGS_FILE (exit code 1 without it); first waits
// TARVIK_TEST_SLEEP_MS milliseconds when that is set.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  char sleep_ms[16] = {};
  if (::GetEnvironmentVariableA("TARVIK_TEST_SLEEP_MS", sleep_ms, sizeof(sleep_ms))) {
    ::Sleep(static_cast<DWORD>(std::strtoul(sleep_ms, nullptr, 10)));
  }
  char path[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableA("TARVIK_TEST_ARGS_FILE", path, sizeof(path));
  if (length == 0 || length >= sizeof(path)) return 1;
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  FILE* file = std::fopen(path, "ab");
  if (!file) return 1;
  std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
  return 0;
}
