// String resources of the module's resource handle, and printf formatting.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <initializer_list>
#include <string>

namespace fw {

// String `id` of the resource handle (the language module); "" when absent.
std::string LoadResourceString(UINT id);

// printf-style formatting into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same on a va_list, which it leaves unread (the caller still ends it).
std::string FormatTextV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Resource string `id` with its "%s" directives replaced by `arguments` in
// order ("%%" gives "%"). Nothing else is interpreted, so a text cannot read
// arguments that were never passed.
std::string FormatResourceString(UINT id, std::initializer_list<std::string> arguments);

// Message `id` of the message table of `module` (the system's when null), in
// the neutral language, without the trailing line break; "" when none.
std::string MessageTableText(HMODULE module, DWORD id);

// The system's text for `error` without the trailing line break; "" when none.
std::string SystemErrorText(DWORD error);

}  // namespace fw
