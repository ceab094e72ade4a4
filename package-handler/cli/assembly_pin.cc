/*
 * Sets a key in chosen sections of an INI text without disturbing the rest, and computes file
 * digests in hex. WithKeySet cuts the text into lines that are views into it, notes replacements
 * and additions by line, and only then joins everything, so line indexes stay valid while several
 * sections are handled. FileSha256 stands apart from this and reads its file in blocks.
 */
#include "package-handler/cli/assembly_pin.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "package-handler/cli/posix_files.h"

namespace tarvik {
namespace {

constexpr char kBlanks[] = " \t\v\f\x1a";

std::string_view TrimmedView(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One line of the text: its content and its end ("\r\n", "\n", "\r" or "").
struct Line {
  std::string_view content;
  std::string_view end;
};

// Content and end of the lines, joined in order, give the text back byte for byte, and a final
// line end starts no further empty line. The views are valid only as long as the text.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t stop = text.find_first_of("\r\n", at);
    if (stop == std::string_view::npos) {
      lines.push_back({text.substr(at), {}});
      break;
    }
    const size_t end_size = text.compare(stop, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back({text.substr(at, stop - at), text.substr(stop, end_size)});
    at = stop + end_size;
  }
  return lines;
}

// The section a header line opens, or false for another line.
bool SectionHeader(std::string_view line, std::string_view* name) {
  line = TrimmedView(line);
  // The last bracket counts, so [a]b] names a]b and text after it is ignored. The line starts with
  // an opening bracket, so close is at least 1 when the length is computed.
  const size_t close = line.rfind(']');
  if (line.empty() || line[0] != '[' || close == std::string_view::npos) return false;
  *name = TrimmedView(line.substr(1, close - 1));
  return true;
}

// The key of a key line ("" for a blank line).
std::string_view KeyOf(std::string_view line) {
  // Without an equals sign find gives npos, and the whole line is the key.
  return TrimmedView(line.substr(0, line.find('=')));
}

}  // namespace

std::string WithKeySet(std::string_view text, std::string_view key,
                       const std::vector<std::pair<std::string, std::string>>& section_values) {
  const std::vector<Line> lines = SplitLines(text);
  std::string_view newline = "\r\n";
  for (const Line& line : lines) {
    if (!line.end.empty()) {
      newline = line.end;
      break;
    }
  }
  // Per line: a replacement, or a line to add after it.
  std::vector<std::string> replaced(lines.size()), added(lines.size());
  std::vector<bool> has_replacement(lines.size(), false);
  bool appended_at_end = false;
  std::string appended;
  for (const auto& [section, value] : section_values) {
    const std::string wanted = std::string(key) + "=" + value;
    bool in_section = false, has_header = false, done = false;
    size_t last_key = 0;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
      std::string_view name;
      if (SectionHeader(lines[i].content, &name)) {
        if (in_section) break;
        if (SameNoCase(name, section)) {
          in_section = true;
          has_header = true;
          // Starting at the header puts the new line right below it when the section has no keys.
          last_key = i;
        }
        continue;
      }
      if (!in_section) continue;
      // Blank lines do not move the mark, so an added line goes before the blank lines that
      // separate sections.
      if (!KeyOf(lines[i].content).empty()) last_key = i;
      // A line without "=" also hides later lines of its key.
      if (SameNoCase(KeyOf(lines[i].content), key)) {
        replaced[i] = wanted;
        has_replacement[i] = true;
        done = true;
      }
    }
    // A section the text lacks is passed over without a report.
    if (done || !has_header) continue;
    if (lines[last_key].end.empty()) {
      // The section ends the text without a line end.
      appended_at_end = true;
      appended += std::string(newline) + wanted;
    } else {
      added[last_key] += wanted + std::string(newline);
    }
  }
  std::string result;
  // A SHA256 line with 64 digits and CRLF takes 6 + 1 + 64 + 2 = 73 bytes, so 80 per section
  // avoids regrowth for pins.
  result.reserve(text.size() + section_values.size() * 80);
  for (size_t i = 0; i < lines.size(); ++i) {
    result += has_replacement[i] ? std::string_view(replaced[i]) : lines[i].content;
    result += lines[i].end;
    result += added[i];
  }
  if (appended_at_end) result += appended;
  return result;
}

bool FileSha256(const std::string& path, std::string* hex, std::string* error) {
  const UniqueFd file = OpenRegularFile(path, nullptr, error);
  if (!file) return false;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                         EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    *error = "SHA-256 is not available";
    return false;
  }
  unsigned char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof(buffer));
    // A read interrupted by a signal has consumed nothing and is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = ErrorText(path, errno);
      return false;
    }
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest, &size);
  static const char kDigits[] = "0123456789abcdef";
  // hex changes only once the whole file has been read, so a failure leaves it as it was. The high
  // half of a byte goes first: 0xA7 becomes a7.
  hex->clear();
  for (unsigned int i = 0; i < size; ++i) {
    hex->push_back(kDigits[digest[i] >> 4]);
    hex->push_back(kDigits[digest[i] & 15]);
  }
  return true;
}

}  // namespace tarvik
