// File names between the native UTF-8 and the Windows ANSI code page
// (1252) that manifests and packages hold, as Wine converts them.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// `utf8` in code page 1252; "?" for each character it lacks and for each
// byte that is no UTF-8.
std::string AnsiFromUtf8(std::string_view utf8);

// `ansi` (code page 1252) in UTF-8.
std::string Utf8FromAnsi(std::string_view ansi);

// The Unicode character of an ANSI byte in upper case, for ordering names
// as Wine does (Latin letters only).
char32_t UpperCharacterOfAnsi(char byte);

}  // namespace tarvik
