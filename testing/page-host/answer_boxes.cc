// Answers message boxes as a user clicking OK would, so that a page or a
// script run under the virtual display cannot wait on one: every visible
// dialog box of any process whose caption is exactly <caption> is printed
// as "message box: <text>" (line breaks as spaces) and closed. Ends when
// <stop file> exists, or after its lifetime.
//   answer_boxes.exe <caption> <stop file> [lifetime seconds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr char kDialogClass[] = "#32770";
constexpr char kStaticClass[] = "Static";
constexpr DWORD kPollMs = 50;
constexpr unsigned long kDefaultLifetimeSeconds = 300;
constexpr int kTextSize = 4096;

std::string ClassOf(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof(name));
  return name;
}

std::string TextOf(HWND window) {
  char text[kTextSize] = {};
  ::GetWindowTextA(window, text, sizeof(text));
  return text;
}

struct BoxSearch {
  std::string caption;
  std::set<HWND> answered;
  HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(param);
  if (!::IsWindowVisible(window) || ClassOf(window) != kDialogClass ||
      TextOf(window) != search->caption || search->answered.count(window)) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

// The texts of the box's static controls (the icon's is empty).
BOOL CALLBACK CollectText(HWND child, LPARAM param) {
  std::string* text = reinterpret_cast<std::string*>(param);
  if (ClassOf(child) != kStaticClass) return TRUE;
  const std::string line = TextOf(child);
  if (line.empty()) return TRUE;
  if (!text->empty()) *text += ' ';
  *text += line;
  return TRUE;
}

void Answer(HWND box) {
  std::string text;
  ::EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&text));
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::printf("message box: %s\n", text.c_str());
  std::fflush(stdout);
  ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: answer_boxes <caption> <stop file> [lifetime seconds]\n");
    return 1;
  }
  BoxSearch search;
  search.caption = argv[1];
  const char* stop_file = argv[2];
  const unsigned long lifetime = argc == 4 ? std::strtoul(argv[3], nullptr, 10)
                                           : kDefaultLifetimeSeconds;
  const ULONGLONG end = ::GetTickCount64() + lifetime * 1000ull;
  while (::GetFileAttributesA(stop_file) == INVALID_FILE_ATTRIBUTES) {
    if (::GetTickCount64() >= end) {
      std::printf("answer_boxes: lifetime over\n");
      return 2;
    }
    search.found = nullptr;
    ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
      search.answered.insert(search.found);
      Answer(search.found);
    } else {
      ::Sleep(kPollMs);
    }
  }
  return 0;
}
