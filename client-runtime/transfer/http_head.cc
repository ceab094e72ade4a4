/*
 * Turns the text of an HTTP reply's head into a status, a body length, framing and a few named
 * fields, and steps through chunked framing one byte at a time. HeadEnd finds where a head stops
 * in text still arriving; ParseHttpHead splits a head into lines, demands a status line first and
 * refuses lengths or codings that leave the body's extent in doubt. WithContentLength edits the
 * raw text instead. These functions keep nothing between calls, while ChunkedDecoder carries its
 * step, remaining bytes and line length from one piece to the next, so a decoder serves a single
 * body.
 */
#include "client-runtime/transfer/http_head.h"

#include <vector>

namespace wexlor {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A to Z, so a match does not depend on the locale.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The lines of `text` without their ends; a bare LF ends a line too.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the blank line ends the head
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// "HTTP/<digits>.<digits> <3 digits>" and then a blank or the end.
long StatusOf(std::string_view line) {
  if (line.substr(0, 5) != "HTTP/") return 0;
  size_t at = 5;
  // Moves the shared `at` past a run of digits; false when there is none.
  const auto digits = [&] {
    const size_t start = at;
    while (at < line.size() && IsDigit(line[at])) ++at;
    return at > start;
  };
  // Each size test stands before the index it guards, and `at++` steps over the character just
  // matched.
  if (!digits() || at >= line.size() || line[at++] != '.' || !digits()) return 0;
  if (at >= line.size() || line[at++] != ' ') return 0;
  if (line.size() < at + 3 || !IsDigit(line[at]) || !IsDigit(line[at + 1]) || !IsDigit(line[at + 2])) return 0;
  // A fourth digit is refused, so "2000" is not read as 200; a line that ends right after the code
  // passes.
  if (line.size() > at + 3 && line[at + 3] != ' ' && line[at + 3] != '\t') return 0;
  const long code = (line[at] - '0') * 100 + (line[at + 1] - '0') * 10 + (line[at + 2] - '0');
  // A code such as 099 gives 0, which ParseHttpHead takes as no status line.
  return code >= 100 ? code : 0;
}

// One Content-Length value: a decimal number up to INT64_MAX.
bool ParseLength(std::string_view text, int64_t* value) {
  if (text.empty()) return false;
  uint64_t number = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so nothing overflows: after 922337203685477580 a final 7 gives
    // exactly INT64_MAX, and an 8 is refused.
    if (number > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = static_cast<int64_t>(number);
  return true;
}

// Every element of a comma-separated list, trimmed.
template <typename Each>
bool ForEachElement(std::string_view list, Each&& each) {
  // An empty list still yields one empty element, so an empty Content-Length fails in ParseLength.
  // The walk stops at the first element refused.
  for (;;) {
    const size_t comma = list.find(',');
    if (!each(Trimmed(list.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

HeadStatus ParseHttpHead(std::string_view text, HttpHead* head) {
  *head = HttpHead();
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.empty() || (head->status = StatusOf(lines.front())) == 0) return HeadStatus::kNoStatusLine;
  bool framed = false;
  bool bad_framing = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t colon = line.find(':');
    // No name, or a name with blanks in it (a folded or malformed line): not a header.
    if (colon == 0 || colon == std::string_view::npos ||
        line.substr(0, colon).find_first_of(kBlanks) != std::string_view::npos) {
      continue;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (SameLetters(name, "Content-Length")) {
      // The fields in `head` carry over from line to line, so "5, 5" or two lines of 5 agree,
      // while "5, 6" fails with 5 already stored.
      const bool same = ForEachElement(value, [head](std::string_view element) {
        int64_t length = 0;
        if (!ParseLength(element, &length) || (head->has_length && length != head->content_length)) return false;
        head->has_length = true;
        head->content_length = length;
        return true;
      });
      if (!same) return HeadStatus::kBadLength;
    } else if (SameLetters(name, "Transfer-Encoding")) {
      // "identity" changes nothing, but a second "chunked", an empty element or another coding
      // spoils the framing. The verdict waits until the loop ends, so a bad length on a later line
      // is reported first.
      ForEachElement(value, [&](std::string_view coding) {
        if (SameLetters(coding, "chunked") && !head->chunked) {
          head->chunked = true;
        } else if (!SameLetters(coding, "identity")) {
          bad_framing = true;
        }
        framed = true;
        return true;
      });
    } else {
      std::string* field = SameLetters(name, "ETag")            ? &head->etag
                           : SameLetters(name, "Last-Modified") ? &head->last_modified
                           : SameLetters(name, "Content-Range") ? &head->content_range
                           : SameLetters(name, "Location")      ? &head->location
                                                                : nullptr;
      if (field && field->empty()) *field = std::string(value);
    }
  }
  if (framed && bad_framing) return HeadStatus::kBadFraming;
  return HeadStatus::kOk;
}

std::string WithContentLength(std::string_view text, int64_t length) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(at, end - at);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && SameLetters(line.substr(0, colon), "Content-Length")) {
      out.append(line.substr(0, colon + 1)).append(" ").append(std::to_string(length));
      // Copies the line's own ending, CRLF, LF or none: with 2000, "Content-Length: 500" and its
      // CRLF become "Content-Length: 2000" and the same CRLF.
      out.append(line.substr(line.find_last_not_of("\r\n") + 1));
    } else {
      out.append(line);
    }
    at = end;
  }
  return out;
}

size_t HeadEnd(std::string_view text, size_t searched) {
  // Backs up three bytes because the four-byte mark may straddle two arrivals: with 10 bytes
  // searched, the search starts at 7.
  const size_t end = text.find("\r\n\r\n", searched >= 3 ? searched - 3 : 0);
  return end == std::string_view::npos ? end : end + 4;
}

// Size and trailer steps count their bytes in `line_`, which bounds a line that never ends. A
// `break` leads to the code below the switch, where a size line is closed; other paths return the
// next step directly.
ChunkedDecoder::Step ChunkedDecoder::TakeFramingByte(char c) {
  switch (step_) {
    case Step::kSize:
    case Step::kExtension:
      if (++line_ > kHeaderTextLimit) return Step::kBad;
      if (c == '\r') return Step::kSizeLf;
      if (c == '\n') break;
      if (step_ == Step::kExtension) return Step::kExtension;
      if (c == ';' || c == ' ' || c == '\t') return digits_ ? Step::kExtension : Step::kBad;
      {
        const int digit = IsDigit(c) ? c - '0' : (Lower(c) >= 'a' && Lower(c) <= 'f') ? Lower(c) - 'a' + 10 : -1;
        // A size that would not fit in 60 bits is no size any server sends.
        if (digit < 0 || left_ >> 56 != 0) return Step::kBad;
        // Adds one hex digit: "1A" takes `left_` from 0 to 1 to 26. It starts at 0 for each size
        // line, because Feed leaves the data step only when `left_` has run down to 0.
        left_ = left_ << 4 | static_cast<uint64_t>(digit);
        digits_ = true;
      }
      return Step::kSize;
    case Step::kSizeLf:
      if (c != '\n') return Step::kBad;
      break;
    case Step::kDataCr:
      if (c == '\n') return Step::kSize;
      return c == '\r' ? Step::kDataLf : Step::kBad;
    case Step::kDataLf:
      return c == '\n' ? Step::kSize : Step::kBad;
    case Step::kTrailer:
      if (++line_ > kHeaderTextLimit) return Step::kBad;
      if (c == '\n') {
        // `line_` already counts this LF, so 1 means the line held nothing else.
        const bool blank = line_ == 1;
        line_ = 0;
        return blank ? Step::kDone : Step::kTrailer;
      }
      if (c == '\r') return line_ == 1 ? Step::kTrailerLf : Step::kTrailer;
      return Step::kTrailer;
    case Step::kTrailerLf:
      return c == '\n' ? Step::kDone : Step::kBad;
    default:
      return Step::kBad;
  }
  // The end of a size line.
  if (!digits_) return Step::kBad;
  digits_ = false;
  line_ = 0;
  // A size of zero marks the last chunk, so trailer lines follow instead of data.
  return left_ == 0 ? Step::kTrailer : Step::kData;
}

}  // namespace wexlor
