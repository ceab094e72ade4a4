/*
 * Turns version texts into three integers that compare in order, and prints the first two back.
 * ParseVersion walks the text with ReadNumber, which advances a shared position past each number,
 * and packs the parts. Comparing two texts settles the empty ones by the rule first and then
 * compares parsed values.
 */
#include "common/version.h"

#include <cstdio>

namespace common {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above every base in use, so a single test against the base ends a number at any other
  // character, the terminating NUL included.
  return 99;
}

// Reads one number at `*at` the way %i does, wrapping modulo 2^32. Returns
// false when no digit is there; `*at` then is unspecified.
bool ReadNumber(const char** at, uint32_t* value) {
  const char* p = *at;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  // The prefix counts only with a hex digit after it: "0x" alone reads as octal 0 and stops at the
  // x.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  if (DigitValue(*p) >= base) return false;
  uint32_t number = 0;
  // Unsigned arithmetic wraps, so 4294967296 becomes 0.
  for (; DigitValue(*p) < base; ++p) number = number * base + DigitValue(*p);
  *value = negative ? 0u - number : number;
  *at = p;
  return true;
}

}  // namespace

Version ParseVersion(const std::string& text) {
  uint32_t parts[kVersionComponents] = {};
  const char* at = text.c_str();
  for (int i = 0; i < kVersionComponents; ++i) {
    if (!ReadNumber(&at, &parts[i])) break;
    // In "1.08" the octal 0 ends before the 8, which is no separator, so the remaining parts keep
    // their 0.
    if (*at != '.' && *at != ',') break;
    ++at;
  }
  Version version;
  version.ms = (parts[0] & 0xFFFF) << 16 | (parts[1] & 0xFFFF);
  version.ls = (parts[2] & 0xFFFF) << 16 | (parts[3] & 0xFFFF);
  version.extra = parts[4];
  return version;
}

std::string FormatVersion(uint32_t ms, uint32_t ls) {
  // The longest result, four times 65535 with dots, takes 23 characters and the NUL.
  char text[32];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", static_cast<unsigned>(ms >> 16),
                static_cast<unsigned>(ms & 0xFFFF), static_cast<unsigned>(ls >> 16),
                static_cast<unsigned>(ls & 0xFFFF));
  return text;
}

int CompareVersions(const Version& a, const Version& b) {
  if (a.ms != b.ms) return a.ms < b.ms ? -1 : 1;
  if (a.ls != b.ls) return a.ls < b.ls ? -1 : 1;
  if (a.extra != b.extra) return a.extra < b.extra ? -1 : 1;
  return 0;
}

int CompareVersions(const std::string& a, const std::string& b, EmptyVersionRule rule) {
  // This looks at the text and not at its value, so "abc" does not count as empty.
  if (rule == EmptyVersionRule::kOlderThanAny && (a.empty() || b.empty())) {
    if (a.empty() && b.empty()) return 0;
    return a.empty() ? -1 : 1;
  }
  return CompareVersions(ParseVersion(a), ParseVersion(b));
}

}  // namespace common
