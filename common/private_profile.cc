#include "common/private_profile.h"

#include <cstdint>

namespace common {
namespace {

// Characters of the value buffer GetPrivateProfileInt reads a number from.
constexpr size_t kIntValueSize = 30;

// Blanks as the profile functions see them: white space of the C locale,
// and ^Z.
bool IsBlank(char c) { return (c >= 0x09 && c <= 0x0D) || c == ' ' || c == 0x1A; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view CutAtNul(std::string_view s) { return s.substr(0, s.find('\0')); }

// Lower case in the Windows ANSI code page (1252).
char FoldChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) {
    return static_cast<char>(u + 0x20);
  }
  if (u == 0x8A || u == 0x8C || u == 0x8E) return static_cast<char>(u + 0x10);
  if (u == 0x9F) return static_cast<char>(0xFF);
  return c;
}

std::string Fold(std::string_view s) {
  std::string folded(s);
  for (char& c : folded) c = FoldChar(c);
  return folded;
}

// A name as a lookup sees it: a C string, trimmed of blanks, folded.
std::string LookupName(std::string_view name) { return Fold(TrimRight(TrimLeft(CutAtNul(name)))); }

// Code page 1252 characters 0x80-0x9F; the unassigned ones map to
// themselves, as the platform's table does.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char ToCodePage(uint32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<char>(code_point);
  }
  for (size_t i = 0; i < 32; ++i) {
    if (kHighControls[i] == code_point) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// The next code point of UTF-8 text at `i`; U+FFFD for a bad sequence.
uint32_t NextUtf8(std::string_view s, size_t* i) {
  const unsigned char lead = static_cast<unsigned char>(s[(*i)++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
  if (extra < 0 || lead > 0xF4) return 0xFFFD;
  uint32_t code_point = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (*i >= s.size() || (static_cast<unsigned char>(s[*i]) & 0xC0) != 0x80) return 0xFFFD;
    code_point = code_point << 6 | (static_cast<unsigned char>(s[(*i)++]) & 0x3F);
  }
  const uint32_t min[] = {0, 0x80, 0x800, 0x10000};
  if (code_point < min[extra] || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return 0xFFFD;
  }
  return code_point;
}

// Text with a byte-order mark, in the code page; false when it has none.
bool DecodeMarked(std::string_view text, std::string* out) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    for (size_t i = 3; i < text.size();) out->push_back(ToCodePage(NextUtf8(text, &i)));
    return true;
  }
  const bool little = text.substr(0, 2) == "\xFF\xFE";
  if (!little && text.substr(0, 2) != "\xFE\xFF") return false;
  for (size_t i = 2; i + 1 < text.size(); i += 2) {
    const unsigned char a = static_cast<unsigned char>(text[i]);
    const unsigned char b = static_cast<unsigned char>(text[i + 1]);
    // Surrogate halves are no code page character either way.
    out->push_back(ToCodePage(little ? (b << 8 | a) : (a << 8 | b)));
  }
  return true;
}

// A value copied into a buffer of `size` characters: a leading quote
// matched by the last character is dropped with it, then the value is cut
// to what the buffer holds.
std::string CopyEntry(std::string_view value, size_t size) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, size - 1));
}

// The number at the start of `text`, as the platform's string-to-integer
// conversion reads it with base 0.
uint32_t ParseNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t base = 10;
  if (text.size() - i >= 2 && text[i] == '0') {
    const char prefix = text[i + 1];
    base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
    if (base != 10) i += 2;
  }
  uint32_t total = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const uint32_t digit = c >= '0' && c <= '9'   ? c - '0'
                           : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                           : c >= 'a' && c <= 'z' ? c - 'a' + 10
                                                  : 99;
    if (digit >= base) break;
    total = total * base + digit;
  }
  return negative ? 0u - total : total;
}

}  // namespace

PrivateProfile::PrivateProfile(std::string_view text) {
  std::string decoded;
  Parse(DecodeMarked(text, &decoded) ? std::string_view(decoded) : text);
}

void PrivateProfile::Parse(std::string_view text) {
  sections_.emplace_back();
  section_index_.emplace(std::string(), 0);
  constexpr size_t kDiscard = SIZE_MAX;  // keys of a section seen before
  size_t current = 0;
  size_t names_room = kSectionNamesSize - 1;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimRight(TrimLeft(text.substr(start, end - start)));
    start = end + 1;
    if (line.empty()) continue;

    const size_t close = line.front() == '[' ? line.rfind(']') : std::string_view::npos;
    if (close != std::string_view::npos && close > 0) {
      const std::string_view name = TrimRight(TrimLeft(CutAtNul(line.substr(1, close - 1))));
      if (name.empty()) has_empty_header_ = true;
      if (!name.empty() && names_room != 0) {
        if (name.size() + 1 >= names_room) {
          if (names_room > 1) section_names_.emplace_back(name.substr(0, names_room - 1));
          names_room = 0;
        } else {
          section_names_.emplace_back(name);
          names_room -= name.size() + 1;
        }
      }
      const auto [it, added] = section_index_.emplace(Fold(name), sections_.size());
      if (added) sections_.emplace_back();
      current = added ? it->second : kDiscard;
      continue;
    }

    if (current == kDiscard) continue;
    const size_t equals = line.find('=');
    const bool has_value = equals != std::string_view::npos;
    const std::string_view name = has_value ? TrimRight(line.substr(0, equals)) : line;
    const std::string_view value = has_value ? TrimLeft(line.substr(equals + 1)) : std::string_view();
    sections_[current].keys.emplace(Fold(CutAtNul(name)), Key{std::string(CutAtNul(value)), has_value});
  }
}

const PrivateProfile::Section* PrivateProfile::FindSection(std::string_view section) const {
  const auto it = section_index_.find(LookupName(section));
  return it == section_index_.end() ? nullptr : &sections_[it->second];
}

const std::string* PrivateProfile::FindValue(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (!found) return nullptr;
  const auto it = found->keys.find(LookupName(key));
  return it == found->keys.end() || !it->second.has_value ? nullptr : &it->second.value;
}

std::string PrivateProfile::Read(std::string_view section, std::string_view key,
                                 std::string_view default_value, size_t buffer_size) const {
  if (const std::string* value = FindValue(section, key)) return CopyEntry(*value, buffer_size);
  // Trailing blanks of the default go, all but its first character.
  default_value = CutAtNul(default_value);
  while (default_value.size() > 1 && default_value.back() == ' ') default_value.remove_suffix(1);
  return CopyEntry(default_value, buffer_size);
}

std::string PrivateProfile::GetString(std::string_view section, std::string_view key,
                                      std::string_view default_value) const {
  return Read(section, key, default_value, kProfileValueSize);
}

int PrivateProfile::GetInt(std::string_view section, std::string_view key, int default_value) const {
  const std::string value = Read(section, key, {}, kIntValueSize);
  return value.empty() ? default_value : static_cast<int>(ParseNumber(value));
}

bool PrivateProfile::HasSection(std::string_view section) const {
  const auto it = section_index_.find(LookupName(section));
  return it != section_index_.end() && (it->second != 0 || has_empty_header_);
}

}  // namespace common
