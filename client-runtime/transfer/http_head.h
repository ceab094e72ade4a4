// The head of an HTTP reply (status line and header lines up to the blank
// line), read once for both routes of a transfer, and the chunked framing of
// a body. Portable: no Windows header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wexlor {

// Head text longer than this ends a transfer.
inline constexpr size_t kHeaderTextLimit = 64 * 1024;

enum class HeadStatus {
  kOk,
  // No "HTTP/x.y ddd" first line.
  kNoStatusLine,
  // A Content-Length that is no decimal number, above INT64_MAX, or
  // given twice with different values.
  kBadLength,
  // A Transfer-Encoding other than chunked alone.
  kBadFraming,
};

struct HttpHead {
  long status = 0;
  bool has_length = false;
  int64_t content_length = 0;  // when has_length; ignored for a chunked body
  bool chunked = false;
  // First values, trimmed; "" when absent.
  std::string etag;
  std::string last_modified;
  std::string content_range;
  std::string location;
};

// A redirect that names where it points.
inline bool IsRedirect(const HttpHead& head) { return head.status / 100 == 3 && !head.location.empty(); }

// Parses `text`, from the status line to the blank line (or its end), into
// `head`. Header names match in any case, blanks around a value are
// dropped, and a Content-Length repeated (in more lines or as a list) with
// equal values counts once.
HeadStatus ParseHttpHead(std::string_view text, HttpHead* head);

// `text` with the value of every Content-Length line set to `length`.
std::string WithContentLength(std::string_view text, int64_t length);

// Where the blank line that ends a head lies: the offset just after it in
// `text`, or npos while it has not arrived. `searched` bytes at the start of
// `text` were seen already without it.
size_t HeadEnd(std::string_view text, size_t searched);

// Takes a chunked body apart as it arrives, in pieces of any size.
class ChunkedDecoder {
 public:
  enum class State { kMore, kDone, kBad };
  // Data bytes of `input` go to `sink(data, length)` in order; framing,
  // extensions and trailers are dropped. kDone once the last chunk and its
  // trailers have ended, with `*used` the bytes of `input` taken (the rest
  // is not part of the body); kBad for a framing error or a size line or
  // trailer longer than kHeaderTextLimit. After kDone or kBad, nothing more
  // is taken.
  template <typename Sink>
  State Feed(std::string_view input, size_t* used, Sink&& sink);

 private:
  enum class Step { kSize, kExtension, kSizeLf, kData, kDataCr, kDataLf, kTrailer, kTrailerLf, kDone, kBad };
  // One framing byte; returns the next step.
  Step TakeFramingByte(char c);

  Step step_ = Step::kSize;
  uint64_t left_ = 0;     // data bytes left in the current chunk
  bool digits_ = false;   // the size line holds a digit
  size_t line_ = 0;       // bytes of the current size or trailer line
};

template <typename Sink>
ChunkedDecoder::State ChunkedDecoder::Feed(std::string_view input, size_t* used, Sink&& sink) {
  size_t at = 0;
  while (at < input.size() && step_ != Step::kDone && step_ != Step::kBad) {
    if (step_ == Step::kData) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(left_, input.size() - at));
      sink(input.data() + at, take);
      at += take;
      left_ -= take;
      if (left_ == 0) step_ = Step::kDataCr;
      continue;
    }
    step_ = TakeFramingByte(input[at++]);
  }
  *used = at;
  if (step_ == Step::kDone) return State::kDone;
  return step_ == Step::kBad ? State::kBad : State::kMore;
}

}  // namespace wexlor
