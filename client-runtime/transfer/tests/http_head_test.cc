// Reply heads and chunked bodies as servers and proxies write them.
#include "client-runtime/transfer/http_head.h"

#include <gtest/gtest.h>

#include <string>

namespace wexlor {
namespace {

// Checks the reading of reply heads and chunked bodies on plain strings, without a network. The
// head tests give ParseHttpHead one whole head and compare its result and the fields it fills in
// HttpHead, while two more tests cover WithContentLength and HeadEnd. The chunked tests go through
// Decode, which feeds a new ChunkedDecoder in pieces of a chosen size and turns the outcome into
// one string, so a table row can name a body, a refusal or a body still unfinished.
TEST(HttpHeadTest, ReadsStatusAndLengthHoweverTheHeadIsWritten) {
  const struct {
    const char* head;
    HeadStatus status;
    long code;
    bool has_length;
    int64_t length;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", HeadStatus::kOk, 200, true, 100},
      {"HTTP/1.0 200 OK\r\ncontent-length: 5\r\n\r\n", HeadStatus::kOk, 200, true, 5},
      {"HTTP/1.0 200 OK\r\nCONTENT-LENGTH:\t7 \r\n\r\n", HeadStatus::kOk, 200, true, 7},
      {"HTTP/1.0 200 OK\r\nContent-Length:100\r\n\r\n", HeadStatus::kOk, 200, true, 100},
      {"HTTP/1.0 200\r\nContent-Length: 0\r\n\r\n", HeadStatus::kOk, 200, true, 0},
      {"HTTP/1.0 404 Not Found\r\nX-Was: 200 OK\r\n\r\n", HeadStatus::kOk, 404, false, 0},
      {"HTTP/1.1 200 OK\nContent-Length: 3\n\n", HeadStatus::kOk, 200, true, 3},
      // Equal values count once, in more lines or as a list.
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\ncontent-length: 9\r\n\r\n", HeadStatus::kOk, 200, true, 9},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9, 9\r\n\r\n", HeadStatus::kOk, 200, true, 9},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Length: 10\r\n\r\n", HeadStatus::kBadLength, 200, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9, 10\r\n\r\n", HeadStatus::kBadLength, 200, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n", HeadStatus::kOk, 200, true, INT64_MAX},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", HeadStatus::kBadLength, 200, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551617\r\n\r\n", HeadStatus::kBadLength, 200, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", HeadStatus::kBadLength, 200, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", HeadStatus::kBadLength, 200, false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", HeadStatus::kBadLength, 200, false, 0},
      // A name with a blank before its colon is no Content-Length.
      {"HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\n", HeadStatus::kOk, 200, false, 0},
      {"HTTP/1.1 200 OK\r\nX-Content-Length: 5\r\n\r\n", HeadStatus::kOk, 200, false, 0},
      // Header lines after the blank line belong to the body.
      {"HTTP/1.1 200 OK\r\n\r\nContent-Length: 5\r\n", HeadStatus::kOk, 200, false, 0},
      {"", HeadStatus::kNoStatusLine, 0, false, 0},
      {"\r\n\r\n", HeadStatus::kNoStatusLine, 0, false, 0},
      {"Content-Length: 5\r\n\r\n", HeadStatus::kNoStatusLine, 0, false, 0},
      {"<html>200 OK</html>\r\n\r\n", HeadStatus::kNoStatusLine, 0, false, 0},
      {"HTTP/1.1 20 OK\r\n\r\n", HeadStatus::kNoStatusLine, 0, false, 0},
      {"HTTP/1.1 2000 OK\r\n\r\n", HeadStatus::kNoStatusLine, 0, false, 0},
      {"HTTP/1.1 099 Low\r\n\r\n", HeadStatus::kNoStatusLine, 0, false, 0},
      {"HTTP/x 200 OK\r\n\r\n", HeadStatus::kNoStatusLine, 0, false, 0},
  };
  for (const auto& c : cases) {
    // A new head for each case keeps a length found in one reply from showing up in the next.
    HttpHead head;
    EXPECT_EQ(ParseHttpHead(c.head, &head), c.status) << c.head;
    // Without a status line only the result is checked, so the zeros in those rows say nothing
    // about the fields.
    if (c.status == HeadStatus::kNoStatusLine) continue;
    EXPECT_EQ(head.status, c.code) << c.head;
    // A bad length still leaves the status code readable: "9, 10" gives kBadLength with 200. The
    // length fields are not checked then, and callers should not count on them.
    if (c.status != HeadStatus::kOk) continue;
    EXPECT_EQ(head.has_length, c.has_length) << c.head;
    EXPECT_EQ(head.content_length, c.length) << c.head;
  }
}

TEST(HttpHeadTest, TellsChunkedFramingAndRefusesCodingsItCannotUndo) {
  const struct {
    const char* encoding;
    HeadStatus status;
    // Can be true beside a refusal: "gzip, chunked" sets it, yet the result is kBadFraming,
    // because undoing the chunks would leave gzip data.
    bool chunked;
  } cases[] = {
      {"chunked", HeadStatus::kOk, true},
      {"Chunked ", HeadStatus::kOk, true},
      {"identity", HeadStatus::kOk, false},
      {"gzip, chunked", HeadStatus::kBadFraming, true},
      {"chunked, chunked", HeadStatus::kBadFraming, true},
      {"gzip", HeadStatus::kBadFraming, false},
  };
  for (const auto& c : cases) {
    HttpHead head;
    // Each coding stands next to a Content-Length of 3, so the kOk of the "chunked" row also shows
    // that the two headers together are accepted.
    const std::string text =
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\ntransfer-encoding: ") + c.encoding + "\r\n\r\n";
    EXPECT_EQ(ParseHttpHead(text, &head), c.status) << c.encoding;
    EXPECT_EQ(head.chunked, c.chunked) << c.encoding;
  }
}

TEST(HttpHeadTest, KeepsTheFirstValidatorsTrimmedWithoutRegardToCase) {
  HttpHead head;
  // Of the two ETag lines the first wins, the blanks around its value go but the quotes stay, and
  // X-ETag-Copy must not match by its ending.
  ASSERT_EQ(ParseHttpHead("HTTP/1.1 206 Partial Content\r\nETAG:  \"v1\" \r\ncontent-range: bytes 5-9/10\r\n"
                          "X-ETag-Copy: no\r\nETag: \"v2\"\r\nlocation:  http://h/x \r\n\r\n",
                          &head),
            HeadStatus::kOk);
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.etag, "\"v1\"");
  EXPECT_EQ(head.content_range, "bytes 5-9/10");
  EXPECT_EQ(head.last_modified, "");
  EXPECT_EQ(head.location, "http://h/x");
  // The same head is filled again: "cut must replace "v1", so the rule that the first value wins
  // holds within one parse only. The text also stops inside a line, and that last line still
  // counts.
  ASSERT_EQ(ParseHttpHead("HTTP/1.0 200 OK\r\nETag: \"cut", &head), HeadStatus::kOk);
  EXPECT_EQ(head.etag, "\"cut");
}

TEST(HttpHeadTest, SetsTheLengthOfAWholeBody) {
  // Only the number and the blanks before it change; the spelling of the name and the other lines
  // stay as they came.
  EXPECT_EQ(WithContentLength("HTTP/1.1 206 Partial Content\r\ncontent-length:  100\r\nETag: \"x\"\r\n\r\n", 200),
            "HTTP/1.1 206 Partial Content\r\ncontent-length: 200\r\nETag: \"x\"\r\n\r\n");
  // A head without a length line gets none added.
  EXPECT_EQ(WithContentLength("HTTP/1.0 200 OK\r\n\r\n", 5), "HTTP/1.0 200 OK\r\n\r\n");
}

TEST(HttpHeadTest, FindsTheBlankLineAcrossPieces) {
  const std::string text = "HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody";
  // The four bytes that end the head start at offset 21 (17 for the status line, 4 for "A: b"), so
  // the head ends at 25. Whatever part was searched before, up to 21, the answer must be the same.
  for (size_t searched = 0; searched <= 21; ++searched) EXPECT_EQ(HeadEnd(text, searched), 25u) << searched;
  EXPECT_EQ(HeadEnd("HTTP/1.0 200 OK\r\nA: b\r\n\r", 0), std::string::npos);
}

// The decoded body, or "<bad>"; `rest` gets what follows the body.
std::string Decode(const std::string& framed, size_t piece, std::string* rest = nullptr) {
  // One decoder serves all the pieces, since a size line or a CRLF may be cut between two of them.
  ChunkedDecoder decoder;
  std::string body;
  // The step is the piece size and not `used`: as long as the decoder wants more, it has to have
  // taken the whole piece.
  for (size_t at = 0; at < framed.size(); at += piece) {
    size_t used = 0;
    const std::string_view input = std::string_view(framed).substr(at, piece);
    const auto state = decoder.Feed(input, &used, [&](const char* data, size_t length) { body.append(data, length); });
    // Bytes already handed out are dropped here: "5\r\nhelloX" fails only after "hello", and still
    // gives "<bad>".
    if (state == ChunkedDecoder::State::kBad) return "<bad>";
    if (state == ChunkedDecoder::State::kDone) {
      // `used` counts within the current piece. With "3\r\nabc\r\n0\r\n\r\nextra" in pieces of 4,
      // the body ends in the piece at 12 with 1 byte used, so the rest starts at 13.
      if (rest) *rest = framed.substr(at + used);
      return body;
    }
  }
  // The input ran out before the last chunk, which is neither an end nor an error.
  return body + "<more>";
}

TEST(ChunkedDecoderTest, DecodesInPiecesOfAnySize) {
  // Sizes are hexadecimal, so "A" and "a " both announce ten bytes. "10000000000000000" is 2 to
  // the power of 64, one more than 64 bits can hold, and must not wrap to 0, which would read as
  // the last chunk.
  const struct {
    const char* framed;
    const char* body;
  } cases[] = {
      {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
      {"A;name=value\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n", "0123456789"},
      {"a \r\nabcdefghij\r\n0\n\n", "abcdefghij"},
      {"0\r\n\r\n", ""},
      {"5\r\nhel", "hel<more>"},
      {"5\r\nhelloX\r\n0\r\n\r\n", "<bad>"},
      {"\r\n", "<bad>"},
      {"g\r\n", "<bad>"},
      {";x\r\n", "<bad>"},
      {"-1\r\n", "<bad>"},
      {"10000000000000000\r\n", "<bad>"},
      {"5\rhello", "<bad>"},
  };
  for (const auto& c : cases) {
    // Pieces of 1 cut every CRLF in two, while 64 is longer than any row and feeds it in one go.
    for (size_t piece = 1; piece <= 64; piece *= 2) {
      EXPECT_EQ(Decode(c.framed, piece), c.body) << c.framed << " in pieces of " << piece;
    }
  }
  std::string rest;
  EXPECT_EQ(Decode("3\r\nabc\r\n0\r\n\r\nextra", 4, &rest), "abc");
  EXPECT_EQ(rest, "extra");
}

TEST(ChunkedDecoderTest, RefusesEndlessSizeAndTrailerLines) {
  // The size itself is valid and the line does end, so only its length can be the cause of the
  // refusal.
  EXPECT_EQ(Decode("1;" + std::string(kHeaderTextLimit, 'x') + "\r\n", 4096), "<bad>");
  EXPECT_EQ(Decode("0\r\nX: " + std::string(kHeaderTextLimit, 'x') + "\r\n", 4096), "<bad>");
}

}  // namespace
}  // namespace wexlor
