// Builds whole packages in memory, for the tests, the fuzz seeds and the
// benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package-handler/format/package_file.h"

namespace package_format {

// One file to pack: its entry metadata and its contents.
struct SourceFile {
  PackageEntry entry;
  std::string content;
};

inline ByteSpan AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline ByteSpan AsBytes(const std::vector<uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

// Output into a vector, which grows to hold what is written; writes that
// would reach past `capacity` bytes fail and change nothing.
class VectorOutput final : public PackageOutput {
 public:
  explicit VectorOutput(std::vector<uint8_t>* bytes, uint64_t capacity = UINT64_MAX)
      : bytes_(bytes), capacity_(capacity) {}
  bool Write(uint64_t offset, ByteSpan bytes) override;

 private:
  std::vector<uint8_t>* bytes_;
  uint64_t capacity_;
};

// Deterministic contents: text that compresses well, or noise that does not.
std::string Text(size_t size);
std::string Noise(size_t size, uint32_t seed = 1);

// What one zlib compress() call makes of `content` (empty when it fails).
std::vector<uint8_t> ZlibCompress(std::string_view content);

// Writes a package of `files` with `manifest` into `out`.
PackageStatus BuildPackage(std::string_view manifest, const std::vector<SourceFile>& files,
                           std::vector<uint8_t>* out);

}  // namespace package_format
