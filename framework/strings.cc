/*
 * Fetches text from string resources and message tables and builds printf-style strings, all
 * returned as narrow std::string. Resource text comes from the handle that Module holds and passes
 * through Narrow; FormatResourceString then fills it in by its own scan, not through printf. Text
 * that cannot be found or formatted comes back empty, with no error reported.
 */
#include "framework/strings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "framework/bstr.h"
#include "framework/module.h"

namespace fw {

std::string LoadResourceString(UINT id) {
  const wchar_t* text = nullptr;
  // Length 0 asks for a read-only pointer into the resource itself.
  const int length = ::LoadStringW(Module::resource_handle(), id,
                                   reinterpret_cast<wchar_t*>(&text), 0);
  if (length <= 0 || !text) return std::string();
  // Resource strings carry no terminator, so the length has to travel with the pointer.
  return Narrow(text, static_cast<size_t>(length));
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  return text;
}

std::string FormatTextV(const char* format, va_list args) {
  // A pass over a va_list uses it up, so measuring and printing each work on a copy.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  if (length > 0) {
    // One byte more than the text, for the NUL that vsnprintf adds; the assign below leaves it
    // out.
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    va_list print;
    va_copy(print, args);
    std::vsnprintf(buffer.data(), buffer.size(), format, print);
    va_end(print);
    text.assign(buffer.data(), static_cast<size_t>(length));
  }
  return text;
}

std::string FormatResourceString(UINT id, std::initializer_list<std::string> arguments) {
  const std::string format = LoadResourceString(id);
  auto next_argument = arguments.begin();
  std::string text;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char directive = format[i + 1];
      if (directive == 's') {
        // Inserted text is not scanned again, and surplus arguments are ignored.
        if (next_argument != arguments.end()) text += *next_argument++;
        ++i;
        continue;
      }
      if (directive == '%') {
        text += '%';
        ++i;
        continue;
      }
    }
    // A "%" at the end or before another letter lands here and is copied as it stands.
    text += format[i];
  }
  return text;
}

std::string MessageTableText(HMODULE module, DWORD id) {
  char* buffer = nullptr;
  const DWORD source = module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS, module, id, 0,
      reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text;
  if (length && buffer) {
    text.assign(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  }
  // The system allocated this buffer, and LocalFree is its matching release.
  if (buffer) ::LocalFree(buffer);
  return text;
}

std::string SystemErrorText(DWORD error) { return MessageTableText(nullptr, error); }

}  // namespace fw
