/*
 * Converts names by way of code points: AnsiFromUtf8 decodes with NextCharacter and looks up the
 * byte with AnsiOf, Utf8FromAnsi goes back through CharacterOf and AppendUtf8. Both directions
 * share kHighControls, whose values are distinct and lie outside the directly mapped ranges, so
 * any byte turned into UTF-8 comes back unchanged. The other way can lose characters, which become
 * question marks.
 */
#include "package-handler/cli/ansi_names.h"

#include <cstdint>

namespace tarvik {
namespace {

// The characters of bytes 0x80 to 0x9F; the rest of the code page is
// Latin-1. Bytes the code page leaves open stand for the same code point.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CharacterOf(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

// Outside the direct ranges the table is searched by value and the index gives the byte: 0x20AC
// sits at index 0 and yields 0x80.
char AnsiOf(char32_t character) {
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
    return static_cast<char>(character);
  }
  for (unsigned i = 0; i < 32; ++i) {
    if (kHighControls[i] == character) return static_cast<char>(0x80 + i);
  }
  return '?';
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | c >> 6));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Three bytes are enough, as the table's highest value is 0x2122; 0x20AC comes out as E2 82
    // AC.
    out->push_back(static_cast<char>(0xE0 | c >> 12));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes the UTF-8 sequence at `*at`, moving past it; false (past one
// byte) for a byte that starts none.
bool NextCharacter(std::string_view text, size_t* at, char32_t* c) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*at);
  size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    *c = lead;
    ++*at;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
  } else {
    ++*at;
    return false;
  }
  if (*at + length > text.size()) {
    ++*at;
    return false;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(*at + i) & 0xC0) != 0x80) {
      ++*at;
      return false;
    }
    value = value << 6 | (byte(*at + i) & 0x3F);
  }
  // Indexed by length: the smallest value that needs that many bytes. E0 80 AF decodes to 0x2F,
  // below 0x800, and is refused as overlong; surrogates are refused too.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++*at;
    return false;
  }
  *at += length;
  *c = value;
  return true;
}

}  // namespace

std::string AnsiFromUtf8(std::string_view utf8) {
  std::string ansi;
  ansi.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    // A failed decode still moves one byte on, so the loop ends, and a broken sequence may yield
    // several question marks.
    ansi.push_back(NextCharacter(utf8, &at, &c) ? AnsiOf(c) : '?');
  }
  return ansi;
}

char32_t UpperCharacterOfAnsi(char byte) {
  const char32_t c = CharacterOf(static_cast<unsigned char>(byte));
  // Lower case lies 0x20 above upper case in both ranges, so 0xE9 gives 0xC9; 0xF7 is the division
  // sign. The switch covers letters whose capitals lie elsewhere.
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  switch (c) {
    case 0xFF: return 0x178;
    case 0x161: return 0x160;
    case 0x153: return 0x152;
    case 0x17E: return 0x17D;
    default: return c;
  }
}

std::string Utf8FromAnsi(std::string_view ansi) {
  std::string utf8;
  utf8.reserve(ansi.size());
  for (const char byte : ansi) AppendUtf8(CharacterOf(static_cast<unsigned char>(byte)), &utf8);
  return utf8;
}

}  // namespace tarvik
