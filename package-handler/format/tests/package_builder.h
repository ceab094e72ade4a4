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

// Writes a package of `files` with `manifest` into `out`, sized to fit.
PackageStatus BuildPackage(std::string_view manifest, const std::vector<SourceFile>& files,
                           std::vector<uint8_t>* out);

}  // namespace package_format
