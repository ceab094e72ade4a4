// Dotted version strings: parsing, formatting and comparison. Portable.
#pragma once

#include <cstdint>
#include <string>

namespace common {

// A parsed version: `ms` holds the first component in its high and the second
// in its low 16 bits, `ls` the third and fourth, `extra` the fifth whole.
struct Version {
  uint32_t ms = 0;
  uint32_t ls = 0;
  uint32_t extra = 0;
};

// Most components a version text holds.
inline constexpr int kVersionComponents = 5;

// Reads up to five components separated by "." or ",", each as the C
// conversion %i reads it (decimal, "0x" hexadecimal, leading-"0" octal,
// white space and sign first); reading stops at the first character that
// does not fit, and components not read are 0.
Version ParseVersion(const std::string& text);

// "a.b.c.d" of the four 16-bit halves of `ms` and `ls`.
std::string FormatVersion(uint32_t ms, uint32_t ls);

// -1, 0 or 1 as `a` is older than, equal to or newer than `b`, comparing
// ms, then ls, then extra.
int CompareVersions(const Version& a, const Version& b);

// How CompareVersions treats an empty text.
enum class EmptyVersionRule {
  // The package handler's form: an empty text is older than any other, two
  // empty texts are equal.
  kOlderThanAny,
  // The client runtime's form: an empty text reads as 0.0.0.0.
  kAsZero,
};

// -1, 0 or 1 as the version text `a` is older than, equal to or newer than `b`.
int CompareVersions(const std::string& a, const std::string& b, EmptyVersionRule rule);

}  // namespace common
