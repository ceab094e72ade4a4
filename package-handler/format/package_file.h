// The package file (.dpf) layout, written through positional writes and read
// through positional reads. No operating system calls: the caller opens,
// reads, writes and sets times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace package_format {

inline constexpr uint32_t kWrittenVersion = 2;
inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kEntrySize = 308;
inline constexpr size_t kNameFieldSize = 260;  // 259 characters and a NUL
inline constexpr size_t kMaxManifestSize = 65000;
inline constexpr size_t kMinCompressedSize = 256;  // smaller files are stored
// The most bytes PackageReader::ReadContent gives its sink at once.
inline constexpr size_t kContentChunkSize = 256 * 1024;

// `Flags` bits. The first three are install flags copied from the caller;
// DPF_FLAG_STORED is set by the writer alone.
inline constexpr uint32_t DPF_FLAG_APPDIR = 0x01;
inline constexpr uint32_t DPF_FLAG_SYSTEMDIR = 0x02;
inline constexpr uint32_t DPF_FLAG_SELFREGISTER = 0x04;
inline constexpr uint32_t DPF_FLAG_STORED = 0x10;

// Outcome of a format operation. The package handler maps each failure but
// kSinkFailed to the message it reports (PackageStatusMessage).
enum class PackageStatus : uint32_t {
  kOk = 0,
  // The output cannot be created (reported by the caller's file layer).
  kCannotCreate,
  // Writer: the output refused a write (out of room), the package would
  // outgrow the format's limits, the manifest is over kMaxManifestSize, or
  // compression failed. The caller also reports a package file that cannot
  // be read or viewed at all with it.
  kCannotMap,
  // Writer: a listed file cannot be packed (its name does not fit `Name`).
  // The caller also reports unopenable sources and packages with it.
  kCannotOpen,
  // Reader: `Version` is neither 2 nor 0.
  kBadVersion,
  // Reader: the package does not hold together: a header, manifest or table
  // that runs past the end, an unterminated name, entry data out of bounds,
  // unreadable, or not inflating to exactly `FileSize` bytes.
  kDamaged,
  // ReadContent: the caller's sink refused a chunk; the sink's owner reports
  // its own failure.
  kSinkFailed,
};

// A non-owning view of bytes.
struct ByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// One table entry, decoded. `Marker` is always 1 on disk and not kept.
struct PackageEntry {
  uint32_t PackedSize = 0;
  uint32_t FileSize = 0;
  uint32_t FileVersionMS = 0;
  uint32_t FileVersionLS = 0;
  uint32_t Flags = 0;
  std::string Name;
  // FILETIME values, in their on-disk order.
  uint64_t CreationTime = 0;
  uint64_t LastWriteTime = 0;
  uint64_t LastAccessTime = 0;
};

// The entry name of a source file: the part of `source_path` after its last
// backslash, prefixed by `subdirectory` and a backslash when that is not
// empty ("bin" and "c:\src\bin\viewer.dll" give "bin\viewer.dll").
std::string EntryName(std::string_view source_path, std::string_view subdirectory);

// A zlib deflate or inflate state kept across entries, so that packages of
// many files do not set one up per file.
class ZlibStream;
struct ZlibStreamDeleter {
  void operator()(ZlibStream* stream) const;
};
using ZlibStreamPtr = std::unique_ptr<ZlibStream, ZlibStreamDeleter>;

// Deflates one entry at a time, fed in pieces: zlib's output does not depend
// on how the input is cut, so the stream is byte for byte what compress()
// gives for the whole input. Keeps one deflate state for all entries.
class EntryDeflater {
 public:
  // Starts a new stream; false when zlib cannot set it up.
  bool Start();
  // Deflates `input`, the stream's last piece when `last`, and gives the
  // packed bytes to `sink` in pieces of at most kContentChunkSize. False
  // when zlib fails or `sink` returns false.
  bool Feed(ByteSpan input, bool last, const std::function<bool(ByteSpan packed)>& sink);

 private:
  ZlibStreamPtr stream_;
  std::vector<uint8_t> chunk_;
};

// Where a package is written: bytes at absolute offsets.
class PackageOutput {
 public:
  virtual ~PackageOutput() = default;
  // Writes all of `bytes` at `offset`; false when it cannot (the writer then
  // fails with kCannotMap).
  virtual bool Write(uint64_t offset, ByteSpan bytes) = 0;
};

// Lays out one version 2 package through `out`: Begin once, then AddEntry
// for every listed file in order, then Finish; the package is the first
// size() bytes. Keeps the table rows and one chunk of compressed bytes in
// memory, never the package. After a failure the package is incomplete.
class PackageWriter {
 public:
  // Does not own `out`, which must outlive the writer.
  explicit PackageWriter(PackageOutput* out) : out_(out) {}

  // Writes the header, the manifest bytes as given and a zeroed table for
  // `entry_count` entries. kCannotMap when the manifest is too long, the
  // format's size limit is exceeded or `out` fails. Starts a new package
  // when called again.
  PackageStatus Begin(std::string_view manifest, size_t entry_count);

  // Appends the next entry's data and keeps its table row. `Name`, `Flags`,
  // the versions and the times come from `entry`; `FileSize`, `PackedSize`
  // and DPF_FLAG_STORED follow from `content`, which is stored below
  // kMinCompressedSize bytes and compressed as one zlib stream (what zlib's
  // compress() gives) otherwise. kCannotOpen when the name is longer than
  // 259 characters or holds a NUL; kCannotMap when all entries of Begin were
  // added, the size limit is exceeded, `out` fails or compression fails.
  PackageStatus AddEntry(const PackageEntry& entry, ByteSpan content);

  // AddEntry in steps, for content packed elsewhere: OpenEntry checks
  // `entry` as AddEntry does; WriteData appends `packed` bytes that stand
  // for `source_bytes` more bytes of the file (kCannotMap when the size
  // limit is exceeded or `out` fails); CloseEntry keeps the row, `FileSize`
  // the sum of `source_bytes`. The data must be what AddEntry writes: the
  // file itself when it has 1 to kMinCompressedSize - 1 bytes, else one zlib
  // stream.
  PackageStatus OpenEntry(const PackageEntry& entry);
  PackageStatus WriteData(ByteSpan packed, uint64_t source_bytes);
  void CloseEntry();

  // Writes the table. kCannotMap when Begin failed, fewer entries than
  // announced were added or `out` fails.
  PackageStatus Finish();

  // Bytes of the package so far: the length to cut the output to.
  uint64_t size() const { return size_; }

 private:
  bool Put(uint64_t offset, ByteSpan bytes);

  PackageOutput* out_;
  bool begun_ = false;  // Begin succeeded
  uint64_t size_ = 0;
  uint64_t table_offset_ = 0;
  size_t entry_count_ = 0;
  uint64_t size_estimate_ = 0;
  std::vector<uint8_t> rows_;  // the rows of the entries added so far
  PackageEntry open_entry_;  // the entry between OpenEntry and CloseEntry
  uint64_t open_packed_ = 0;
  uint64_t open_size_ = 0;
  EntryDeflater deflater_;
};

// Where a package is read from: bytes at absolute offsets.
class PackageSource {
 public:
  virtual ~PackageSource() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly `size` bytes at `offset` into `out`; false when it cannot.
  virtual bool Read(uint64_t offset, void* out, size_t size) = 0;
};

// A package held in memory (tests, the fuzz target, a mapped file). Does not
// own the bytes.
class SpanSource final : public PackageSource {
 public:
  explicit SpanSource(ByteSpan bytes = {}) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size; }
  bool Read(uint64_t offset, void* out, size_t size) override;

 private:
  ByteSpan bytes_;
};

// Reads a package through a PackageSource: the header, manifest and table
// once at Open, each entry's data only when asked, streamed in bounded
// pieces, so memory stays small whatever the package claims.
// NOTE: Open does not look at entry data. Check all_entries_in_bounds()
// before using any entry, and treat a ReadContent failure as a damaged
// package.
class PackageReader {
 public:
  // Reads and checks the header (version 2 or 0), the manifest and the
  // table, and copies them into the reader; every name must end within its
  // field. What it keeps grows with the bytes the source really holds, never
  // with a size field alone. Returns kOk, kBadVersion or kDamaged (also for
  // a null `source`); on failure the reader is empty. Keeps `source` (not
  // owned) for ReadContent until the next Open. May be called again with
  // another source; buffers are reused.
  PackageStatus Open(PackageSource* source);

  // 2 or 0 after a successful Open.
  uint32_t version() const { return version_; }
  // The embedded manifest, empty when there is none (always for version 0).
  std::string_view manifest() const { return manifest_; }
  size_t entry_count() const { return items_.size(); }
  // Entry `i` < entry_count(), in package order.
  const PackageEntry& entry(size_t i) const { return items_[i].entry; }

  // Whether entry `i`'s data lies inside the source and its sizes agree:
  // stored entries have PackedSize == FileSize, compressed ones FileSize <=
  // 1032 * PackedSize (no deflate stream inflates further).
  bool entry_in_bounds(size_t i) const;
  bool all_entries_in_bounds() const;

  // Streams entry `i`'s FileSize bytes to `sink` in chunks of at most
  // kContentChunkSize bytes (none for an empty entry). kOk; kDamaged when
  // the data is out of bounds, cannot be read, does not inflate, or inflates
  // to other than exactly FileSize bytes (the whole stream is checked, and
  // bytes after its end inside PackedSize are damage); the sink has then had
  // at most FileSize bytes. kSinkFailed as soon as `sink` returns false.
  // NOTE: a damaged stream can give wrong bytes before its checksum shows
  // the damage; whatever the sink kept is void unless the result is kOk.
  PackageStatus ReadContent(size_t i, const std::function<bool(ByteSpan chunk)>& sink);

 private:
  struct Item {
    PackageEntry entry;
    uint64_t data_offset = 0;
  };

  PackageStatus Parse();
  PackageStatus ReadStored(const Item& item, const std::function<bool(ByteSpan)>& sink);
  PackageStatus ReadCompressed(const Item& item, const std::function<bool(ByteSpan)>& sink);

  PackageSource* source_ = nullptr;
  uint64_t source_size_ = 0;  // as at Open
  uint32_t version_ = 0;
  std::string manifest_;
  std::vector<Item> items_;
  std::vector<uint8_t> piece_;  // source bytes read at once
  std::vector<uint8_t> chunk_;  // inflated bytes given to a sink at once
  ZlibStreamPtr inflater_;
};

}  // namespace package_format
