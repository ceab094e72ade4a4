// Packs an ordered list of sources into one package: sources are read and
// deflated on worker threads, and the calling thread writes the entries in
// list order through PackageWriter. The package is byte for byte the same
// whatever the thread count. Memory stays bounded whatever the file sizes:
// sources are read in pieces, and the entries waiting for their turn hold
// at most kPackedBufferLimit packed bytes per thread in all; past that, an
// entry streams to the output once the entries before it are written.
// Entries that are large for the run start first, wherever they are in the
// list, when as many packed bytes more as they may give can wait for their
// turn, so that none starts late and keeps the run going alone at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "package-handler/format/package_file.h"

namespace package_format {

// Source bytes read and deflated at once.
inline constexpr size_t kSourcePieceSize = 1024 * 1024;
// Packed bytes per thread that entries waiting for their turn may keep.
inline constexpr size_t kPackedBufferLimit = 8 * 1024 * 1024;
// The most worker threads a run starts.
inline constexpr unsigned kMaxPackThreads = 64;

// One open source, read from start to end by one thread.
class PackSource {
 public:
  virtual ~PackSource() = default;
  // Reads the next bytes, at most `size`, into `out` and sets `*got`; 0 at
  // the end. False when the source cannot be read.
  virtual bool Read(uint8_t* out, size_t size, size_t* got) = 0;
  // Completes `entry` from the source's first bytes (at least
  // kMinCompressedSize of them unless the source is shorter), before the
  // entry is packed.
  virtual void Describe(ByteSpan head, PackageEntry* entry) = 0;
};

// The sources of a package. Open is called from worker threads, for
// different indexes at once.
class PackInput {
 public:
  virtual ~PackInput() = default;
  virtual size_t entry_count() const = 0;
  // The size source `index` is expected to have (0 when unknown); it only
  // orders the work. Called on the calling thread before any Open.
  virtual uint64_t expected_size(size_t index) const = 0;
  // Opens source `index` and fills `entry` (Name, Flags, times; versions may
  // wait for Describe). Null when it cannot be opened.
  virtual std::unique_ptr<PackSource> Open(size_t index, PackageEntry* entry) = 0;
};

struct PackOptions {
  // Worker threads; 0: one per core. 1 packs on the calling thread alone.
  unsigned threads = 0;
  // Called on the calling thread before entry `index` is written.
  std::function<void(size_t index)> progress;
};

struct PackResult {
  // kCannotOpen with `failed_entry` set when a source could not be opened
  // or read; otherwise as PackageWriter reports.
  PackageStatus status = PackageStatus::kOk;
  static constexpr size_t kNoEntry = static_cast<size_t>(-1);
  size_t failed_entry = kNoEntry;
};

// The thread count `threads` of PackOptions stands for (at least 1, at most
// kMaxPackThreads).
unsigned EffectivePackThreads(unsigned threads);

// Writes the package of `manifest` and `input`'s entries through `out`,
// every byte from offset 0 to its end. Stops at the first failure in list
// order; the package is then incomplete.
PackResult PackEntries(std::string_view manifest, PackInput* input, PackageOutput* out,
                       const PackOptions& options);

}  // namespace package_format
