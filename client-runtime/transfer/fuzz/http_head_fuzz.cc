// Fuzz target: any reply head parsed, and any bytes taken as a chunked body
// in two pieces split where the input says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client-runtime/transfer/http_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  wexlor::HttpHead head;
  const wexlor::HeadStatus status = wexlor::ParseHttpHead(input, &head);
  if (status != wexlor::HeadStatus::kNoStatusLine && (head.status < 100 || head.status > 999)) std::abort();
  if (head.has_length && head.content_length < 0) std::abort();
  wexlor::HeadEnd(input, size ? data[0] % (size + 1) : 0);

  const size_t split = size ? data[size - 1] % (size + 1) : 0;
  wexlor::ChunkedDecoder decoder;
  size_t body = 0;
  size_t used = 0;
  const auto sink = [&](const char*, size_t length) { body += length; };
  auto state = decoder.Feed(input.substr(0, split), &used, sink);
  size_t taken = used;
  if (state == wexlor::ChunkedDecoder::State::kMore) {
    state = decoder.Feed(input.substr(split), &used, sink);
    taken += used;
  }
  // Data bytes are never more than the bytes taken.
  if (body > taken || taken > size) std::abort();
  return 0;
}
