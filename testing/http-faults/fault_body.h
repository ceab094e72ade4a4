// The bodies that the misbehaving server sends: `size` bytes of a fixed
// pattern with zero bytes in it, so tests can check every byte.
#pragma once

#include <cstddef>
#include <string>

namespace http_faults {

inline std::string FaultBody(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}

// Body sizes of the modes that tests check byte for byte.
inline constexpr size_t kSplitHeadersBodySize = 300;
inline constexpr size_t kTrickleBodySize = 320;
inline constexpr size_t kNoLengthBodySize = 3000;
inline constexpr size_t kAfterRedirectBodySize = 1200;
inline constexpr size_t kChunkedBodySize = 100000;
// Modes that end early: what the headers promise and what is sent.
inline constexpr size_t kShortClosePromised = 1000;
inline constexpr size_t kShortCloseSent = 100;
inline constexpr size_t kResetPromised = 100000;
inline constexpr size_t kResetSent = 5000;
// The modes that cut a body after half and then take range requests.
inline constexpr size_t kResumableBodySize = 200000;
// The mode that stalls after half: large enough that both routes have
// handed some of it on before the stall.
inline constexpr size_t kStallBodySize = 2 * 1024 * 1024;

// The body of the `version`th reply of the mode that changes its file.
inline std::string VersionedBody(size_t size, unsigned version) {
  std::string body = FaultBody(size);
  for (char& c : body) c = static_cast<char>(c ^ (version * 0x35 + 1));
  return body;
}

// Credentials that end the 401 replies: "user" and "secret".
inline constexpr const char* kAuthUser = "user";
inline constexpr const char* kAuthPassword = "secret";

}  // namespace http_faults
