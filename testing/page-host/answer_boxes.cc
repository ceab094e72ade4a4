// Answers message boxes as a user pressing Enter would, so that a page or a
// script run under the virtual display cannot wait on one: every visible
// message box of any process whose caption is exactly <caption> is printed
// as "message box: <text>" and answered. Ends when <stop file> exists, or
// after its lifetime.
//   answer_boxes.exe <caption> <stop file> [lifetime seconds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/page-host/message_boxes.h"

namespace {

constexpr DWORD kPollMs = 50;
constexpr unsigned long kDefaultLifetimeSeconds = 300;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: answer_boxes <caption> <stop file> [lifetime seconds]\n");
    return 1;
  }
  page_host::MessageBoxAnswerer answerer({0, argv[1]});
  const char* stop_file = argv[2];
  const unsigned long lifetime = argc == 4 ? std::strtoul(argv[3], nullptr, 10)
                                           : kDefaultLifetimeSeconds;
  const ULONGLONG end = ::GetTickCount64() + lifetime * 1000ull;
  while (::GetFileAttributesA(stop_file) == INVALID_FILE_ATTRIBUTES) {
    if (::GetTickCount64() >= end) {
      std::printf("answer_boxes: lifetime over\n");
      return 2;
    }
    const int answered = answerer.AnswerWaiting([](const std::string&, const std::string& text) {
      std::printf("message box: %s\n", text.c_str());
      std::fflush(stdout);
    });
    if (!answered) ::Sleep(kPollMs);
  }
  return 0;
}
