// A program for the Run and launcher tests: appends its command line,
// without its own name, as one line to the file that RUN_MARKER_FILE names.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
  char path[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableA("RUN_MARKER_FILE", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  // Opened alone, so that programs started together keep every line (Wine
  // loses appends made through two handles at once).
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 200 && file == INVALID_HANDLE_VALUE; ++tries) {
    file = ::CreateFileA(path, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() != ERROR_SHARING_VIOLATION) return 1;
      ::Sleep(50);
    }
  }
  if (file == INVALID_HANDLE_VALUE) return 1;
  const std::string line = std::string(arguments) + "\n";
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
  return ok ? 0 : 1;
}
