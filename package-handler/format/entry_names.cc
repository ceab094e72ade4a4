#include "package-handler/format/entry_names.h"

#include <cstddef>

namespace package_format {
namespace {

constexpr size_t kMaxEntryNameLength = 259;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsInvalidInFileName(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 32 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' || c == ':';
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != upper[i]) return false;
  }
  return true;
}

// Digits that make COMn and LPTn devices: 1-9, and the superscripts 1, 2
// and 3 of the Windows ANSI code page.
bool IsDeviceDigit(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (c >= '1' && c <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
}

// Whether a component names a device: its part before the first dot,
// without trailing blanks, is a device name.
bool IsDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualsUpper(base, device)) return true;
  }
  return base.size() == 4 && (EqualsUpper(base.substr(0, 3), "COM") || EqualsUpper(base.substr(0, 3), "LPT")) &&
         IsDeviceDigit(base[3]);
}

bool IsSafeComponent(std::string_view component) {
  if (component.empty()) return false;
  if (component.back() == '.' || component.back() == ' ') return false;  // also "." and ".."
  return !IsDeviceName(component);
}

}  // namespace

bool IsSafeEntryName(std::string_view name) {
  if (name.empty() || name.size() > kMaxEntryNameLength) return false;
  for (const char c : name) {
    if (IsInvalidInFileName(c)) return false;
  }
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (!IsSafeComponent(name.substr(start, end - start))) return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

}  // namespace package_format
