// SHA-256 digests over the system's CNG provider: incremental, of a file in
// one pass, and the comparison of a digest with a pinned value.
// Sha256 hashes on a worker thread of its own, started with the first full
// block, while the caller goes on: Update copies into a few blocks of 1 MiB
// and waits only when all of them are still to be hashed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace common {

// Hex digits of a SHA-256 digest.
inline constexpr size_t kSha256HexLength = 64;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Not safe to call from two threads at once.
  void Update(const void* data, size_t length);
  // The digest of everything since the last Finish or Reset, as 64
  // lower-case hex digits; the object then starts a new digest. "" when
  // CNG failed at any step.
  std::string Finish();
  // Drops what was fed in and starts a new digest.
  void Reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of `data` as hex.
std::string Sha256Hex(const std::string& data);
// The digest of the file at `path`, read once; "" when it cannot be read.
std::string FileSha256(const std::string& path);

// True only when both are 64 hex digits (either case) naming the same
// digest; a malformed value never matches.
bool PackageMatchesPin(const std::string& expected_hex, const std::string& actual_hex);

}  // namespace common
