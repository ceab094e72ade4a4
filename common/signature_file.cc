/*
 * Turns public keys and assembly signatures into text and back. Everything rests on a strict
 * base64 pair: the formatters encode raw bytes, and the parsers strip line ends, decode and then
 * check the exact byte count. The parsers write to their output only after every check has passed,
 * so a false return leaves the caller's value unchanged. No cryptography happens here; a parsed
 * signature is well formed, not verified.
 */
#include "common/signature_file.h"

#include <cstdint>
#include <vector>

namespace common {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kKeyPrefix[] = "key=";
constexpr char kSignaturePrefix[] = "signature=";

// Inverse of kAlphabet: "A" gives 0, "a" 26, "0" 52. "=" gives -1 like any foreign character, so
// the decoder has to handle padding itself.
int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strips blanks and tabs only; a line end left inside stays and makes the decoding fail.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The lines of `text`; a last line end is optional.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Needed for a last line without a line end: npos + 1 wraps to 0, so the prefix removal below
    // would take nothing off and the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// substr clamps to the length of `text`, so a text shorter than the prefix compares unequal
// instead of failing.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Three bytes become four digits, and a short last group is filled with "=". For the single byte
// 0x4D the group is 0x4D0000, whose first two digits are 19 and 16, giving "TQ==".
std::string Base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t at = 0; at < bytes.size(); at += 3) {
    const size_t left = bytes.size() - at;
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 16;
    if (left > 1) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[at + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

// Empty text decodes to empty bytes and returns true; the callers here reject that by their size
// checks.
bool Base64Decode(std::string_view text, std::string* bytes) {
  if (text.size() % 4 != 0) return false;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    int padding = 0;
    uint32_t group = 0;
    for (size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      int value = DigitValue(c);
      // Padding counts only in the last two places of the last group. Once one "=" was seen, any
      // other character fails, so "TQ=A" is refused.
      if (c == '=' && last && i >= 2) {
        ++padding;
        value = 0;
      } else if (value < 0 || padding > 0) {
        return false;
      }
      group = group << 6 | static_cast<uint32_t>(value);
    }
    // Bits that the padding drops must be zero, so each text has one form.
    if ((padding == 1 && (group & 0xff)) || (padding == 2 && (group & 0xffff))) return false;
    // "TQ==" gives the group 0x4D0000 and the one byte 0x4D. "TR==" would give 0x4D1000, whose
    // dropped bits are not zero, and is refused above.
    out += static_cast<char>(group >> 16);
    if (padding < 2) out += static_cast<char>((group >> 8) & 0xff);
    if (padding < 1) out += static_cast<char>(group & 0xff);
  }
  *bytes = std::move(out);
  return true;
}

// The character ranges are plain ASCII and do not depend on the locale. Refusing a leading dot
// also rules out "." and "..".
bool IsValidKeyName(std::string_view name) {
  if (name.empty() || name.size() > kMaxKeyNameLength || name[0] == '.') return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::string PublicKeyLine(std::string_view point) { return Base64Encode(point); }

bool ParsePublicKeyLine(std::string_view line, std::string* point) {
  // The line feed has to go first, since the carriage return of a CRLF is the last character only
  // after that.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string bytes;
  if (!Base64Decode(Trimmed(line), &bytes) || bytes.size() != kP256PointBytes || bytes[0] != '\x04') {
    return false;
  }
  *point = std::move(bytes);
  return true;
}

std::string FormatSignatureFile(const AssemblySignature& signature) {
  return std::string(kKeyPrefix) + signature.key_name + "\n" + kSignaturePrefix +
         Base64Encode(signature.signature) + "\n";
}

// The name and the signature are taken without trimming, so a blank next to either one makes the
// file malformed. The size limit is applied before any splitting or decoding.
bool ParseSignatureFile(std::string_view text, AssemblySignature* signature) {
  if (text.size() > kMaxSignatureFileBytes) return false;
  const std::vector<std::string_view> lines = Lines(text);
  // An empty line after the second one counts as a third line and fails, while a single final line
  // end adds none.
  if (lines.size() != 2 || !StartsWith(lines[0], kKeyPrefix) || !StartsWith(lines[1], kSignaturePrefix)) {
    return false;
  }
  const std::string_view name = lines[0].substr(sizeof(kKeyPrefix) - 1);
  std::string bytes;
  // The sizeof of a prefix array counts its terminator, hence the - 1: "key=" skips 4 characters.
  if (!IsValidKeyName(name) || !Base64Decode(lines[1].substr(sizeof(kSignaturePrefix) - 1), &bytes) ||
      bytes.size() != kP256SignatureBytes) {
    return false;
  }
  signature->key_name = std::string(name);
  signature->signature = std::move(bytes);
  return true;
}

}  // namespace common
