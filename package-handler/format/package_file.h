// The package file (.dpf) layout, written into and read from byte spans.
// No operating system calls: the caller opens, maps, writes and sets times.
#pragma once

#include <cstddef>
#include <cstdint>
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

// `Flags` bits. The first three are install flags copied from the caller;
// DPF_FLAG_STORED is set by the writer alone.
inline constexpr uint32_t DPF_FLAG_APPDIR = 0x01;
inline constexpr uint32_t DPF_FLAG_SYSTEMDIR = 0x02;
inline constexpr uint32_t DPF_FLAG_SELFREGISTER = 0x04;
inline constexpr uint32_t DPF_FLAG_STORED = 0x10;

// Outcome of a format operation; the failures are the message ids under
// which the caller reports them.
enum class PackageStatus : uint32_t {
  kOk = 0,
  // The output cannot be created (reported by the caller's file layer).
  kCannotCreate = 5001,
  // Writer: the output room is too small or the package would outgrow the
  // format's limits, the manifest is over kMaxManifestSize, or compression
  // failed. Reader: the package does not hold together (a header, manifest,
  // table or data area that runs past the end, an unterminated name, an entry
  // that does not inflate to exactly `FileSize` bytes).
  kCannotMap = 5002,
  // Writer: a listed file cannot be packed (its name does not fit `Name`).
  // The caller also reports unopenable sources and packages with it.
  kCannotOpen = 5003,
  // Reader: `Version` is neither 2 nor 0.
  kBadVersion = 5007,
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
  // NOTE: from PackageReader this views the package bytes; it is valid only
  // while they are.
  std::string_view Name;
  // FILETIME values, in their on-disk order.
  uint64_t CreationTime = 0;
  uint64_t LastWriteTime = 0;
  uint64_t LastAccessTime = 0;
};

// The entry name of a source file: the part of `source_path` after its last
// backslash, prefixed by `subdirectory` and a backslash when that is not
// empty ("bin" and "c:\src\bin\viewer.dll" give "bin\viewer.dll").
std::string EntryName(std::string_view source_path, std::string_view subdirectory);

// Output room that PackageWriter needs for a package with this manifest and
// files of these sizes.
uint64_t PackageSizeBound(size_t manifest_size, const std::vector<uint64_t>& file_sizes);

// A zlib deflate or inflate state kept across entries, so that packages of
// many files do not set one up per file.
class ZlibStream;
struct ZlibStreamDeleter {
  void operator()(ZlibStream* stream) const;
};
using ZlibStreamPtr = std::unique_ptr<ZlibStream, ZlibStreamDeleter>;

// Lays out one version 2 package in a caller-provided buffer (for example a
// mapped file): Begin once, then AddEntry for every listed file in order,
// then cut the output to size(). After a failure the package is incomplete.
class PackageWriter {
 public:
  // The writer never touches bytes at or past out[capacity]; it does not own
  // `out`.
  PackageWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

  // Writes the header, the manifest bytes as given and a zeroed table for
  // `entry_count` entries. kCannotMap when the manifest is too long or the
  // room or the format's size limit is exceeded.
  PackageStatus Begin(std::string_view manifest, size_t entry_count);

  // Appends the next entry. `Name`, `Flags`, the versions and the times come
  // from `entry`; `FileSize`, `PackedSize` and DPF_FLAG_STORED follow from
  // `content`, which is stored below kMinCompressedSize bytes and compressed
  // as one zlib stream otherwise. kCannotOpen when the name is longer than
  // 259 characters or holds a NUL; kCannotMap when there is no room (also
  // when all entries of Begin were added) or compression fails.
  PackageStatus AddEntry(const PackageEntry& entry, ByteSpan content);

  // Bytes written so far: the length to cut the output to.
  size_t size() const { return size_; }

 private:
  uint8_t* out_;
  size_t capacity_;
  size_t size_ = 0;
  size_t table_offset_ = 0;
  size_t entry_count_ = 0;
  size_t next_entry_ = 0;
  uint64_t size_estimate_ = 0;
  ZlibStreamPtr deflater_;
};

// Checks a whole package once and then gives its manifest, entries and file
// contents. Nothing from the package is used before every entry has proved
// sound, so a rejected package never yields a file.
class PackageReader {
 public:
  // Validates `package` (version 2 or 0) and inflates every compressed entry,
  // checking that it gives exactly `FileSize` bytes. Returns kOk,
  // kBadVersion or kCannotMap; on failure the reader is empty. `package` must
  // stay valid while the reader's results are used. May be called again with
  // another package; the inflation buffer is reused.
  PackageStatus Open(ByteSpan package);

  // 2 or 0 after a successful Open.
  uint32_t version() const { return version_; }
  // The embedded manifest, empty when there is none (always for version 0).
  std::string_view manifest() const { return manifest_; }
  size_t entry_count() const { return items_.size(); }
  // Entry `i` < entry_count(), in package order.
  const PackageEntry& entry(size_t i) const { return items_[i].entry; }
  // The `FileSize` bytes of entry `i`: stored bytes inside the package or the
  // reader's inflated copy (valid until the next Open).
  ByteSpan content(size_t i) const { return {items_[i].content, items_[i].entry.FileSize}; }

 private:
  struct Item {
    PackageEntry entry;
    size_t data_offset;
    const uint8_t* content;
  };

  PackageStatus Parse(ByteSpan package);

  uint32_t version_ = 0;
  std::string_view manifest_;
  std::vector<Item> items_;
  std::unique_ptr<uint8_t[]> inflated_;
  size_t inflated_capacity_ = 0;
  ZlibStreamPtr inflater_;
};

}  // namespace package_format
