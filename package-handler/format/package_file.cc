#include "package-handler/format/package_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace package_format {

class ZlibStream {
 public:
  enum Kind { kDeflate, kInflate };

  // Null when zlib cannot set up the state (out of memory).
  static ZlibStream* Create(Kind kind) {
    ZlibStream* stream = new (std::nothrow) ZlibStream(kind);
    if (!stream) return nullptr;
    const int rc = kind == kDeflate ? deflateInit(&stream->z_, Z_DEFAULT_COMPRESSION)
                                    : inflateInit(&stream->z_);
    if (rc != Z_OK) {
      delete stream;
      return nullptr;
    }
    stream->ready_ = true;
    return stream;
  }
  ~ZlibStream() {
    if (ready_) kind_ == kDeflate ? deflateEnd(&z_) : inflateEnd(&z_);
  }

  // One complete stream from `in` into `out`: exactly what zlib's compress
  // gives (deflate), or the whole inflated stream (inflate). Returns the
  // bytes produced, or false when the stream does not end within `room`
  // (or, inflating, within the input).
  bool Run(const uint8_t* in, size_t in_size, uint8_t* out, size_t room, size_t* produced) {
    if (in_size > kMaxChunk) return false;
    const int reset = kind_ == kDeflate ? deflateReset(&z_) : inflateReset(&z_);
    if (reset != Z_OK) return false;
    z_.next_in = const_cast<Bytef*>(in);
    z_.avail_in = static_cast<uInt>(in_size);
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(std::min(room, kMaxChunk));
    const int rc = kind_ == kDeflate ? deflate(&z_, Z_FINISH) : inflate(&z_, Z_FINISH);
    *produced = static_cast<size_t>(z_.next_out - out);
    return rc == Z_STREAM_END;
  }

 private:
  static constexpr size_t kMaxChunk = std::numeric_limits<uInt>::max();

  explicit ZlibStream(Kind kind) : kind_(kind) { std::memset(&z_, 0, sizeof(z_)); }

  Kind kind_;
  bool ready_ = false;
  z_stream z_;
};

void ZlibStreamDeleter::operator()(ZlibStream* stream) const { delete stream; }

namespace {

// Field offsets of the header and of a table entry.
constexpr size_t kVersionOffset = 0;
constexpr size_t kTableSizeOffset = 4;
constexpr size_t kManifestSizeOffset = 8;
constexpr size_t kMarkerOffset = 0;
constexpr size_t kPackedSizeOffset = 4;
constexpr size_t kFileSizeOffset = 8;
constexpr size_t kFileVersionMSOffset = 12;
constexpr size_t kFileVersionLSOffset = 16;
constexpr size_t kFlagsOffset = 20;
constexpr size_t kNameOffset = 24;
constexpr size_t kCreationTimeOffset = 284;
constexpr size_t kLastWriteTimeOffset = 292;
constexpr size_t kLastAccessTimeOffset = 300;

constexpr uint32_t kEntryMarker = 1;

// Packages are sized by an estimate of header, manifest room, table and
// source bytes whose double must fit in 32 bits; larger packages are refused
// so that every reader's 32-bit sizes and offsets hold.
constexpr uint64_t kEstimateBase = kHeaderSize + kMaxManifestSize;
constexpr uint64_t kMaxSizeEstimate = 0x7FFFFFFF;

// No deflate stream inflates to more than 1032 bytes per input byte; a
// larger `FileSize` is a lie, and believing it would size the buffer.
constexpr uint64_t kMaxInflateRatio = 1032;

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Load64(const uint8_t* p) {
  return static_cast<uint64_t>(Load32(p)) | static_cast<uint64_t>(Load32(p + 4)) << 32;
}

void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void Store64(uint8_t* p, uint64_t v) {
  Store32(p, static_cast<uint32_t>(v));
  Store32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace

std::string EntryName(std::string_view source_path, std::string_view subdirectory) {
  const size_t slash = source_path.rfind('\\');
  const std::string_view file_name =
      slash == std::string_view::npos ? source_path : source_path.substr(slash + 1);
  std::string name;
  name.reserve(subdirectory.size() + 1 + file_name.size());
  if (!subdirectory.empty()) {
    name.append(subdirectory);
    name.push_back('\\');
  }
  name.append(file_name);
  return name;
}

uint64_t PackageSizeBound(size_t manifest_size, const std::vector<uint64_t>& file_sizes) {
  uint64_t bound = kHeaderSize + manifest_size;
  for (const uint64_t size : file_sizes) {
    bound += kEntrySize;
    if (size < kMinCompressedSize) {
      bound += size;
    } else if (size > kMaxSizeEstimate) {
      bound += 2 * size;  // refused by the writer anyway
    } else {
      bound += compressBound(static_cast<uLong>(size));
    }
  }
  return bound;
}

PackageStatus PackageWriter::Begin(std::string_view manifest, size_t entry_count) {
  size_ = 0;
  entry_count_ = next_entry_ = 0;
  if (manifest.size() > kMaxManifestSize) return PackageStatus::kCannotMap;
  if (entry_count > (kMaxSizeEstimate - kEstimateBase) / kEntrySize) {
    return PackageStatus::kCannotMap;
  }
  const size_t table_offset = kHeaderSize + manifest.size();
  const size_t table_size = entry_count * kEntrySize;
  if (capacity_ < table_offset || capacity_ - table_offset < table_size) {
    return PackageStatus::kCannotMap;
  }

  Store32(out_ + kVersionOffset, kWrittenVersion);
  Store32(out_ + kTableSizeOffset, static_cast<uint32_t>(table_size));
  Store32(out_ + kManifestSizeOffset, static_cast<uint32_t>(manifest.size()));
  if (!manifest.empty()) std::memcpy(out_ + kHeaderSize, manifest.data(), manifest.size());
  if (table_size != 0) std::memset(out_ + table_offset, 0, table_size);

  table_offset_ = table_offset;
  entry_count_ = entry_count;
  size_estimate_ = kEstimateBase + table_size;
  size_ = table_offset + table_size;
  return PackageStatus::kOk;
}

PackageStatus PackageWriter::AddEntry(const PackageEntry& entry, ByteSpan content) {
  if (next_entry_ == entry_count_) return PackageStatus::kCannotMap;
  if (entry.Name.size() >= kNameFieldSize || entry.Name.find('\0') != std::string_view::npos) {
    return PackageStatus::kCannotOpen;
  }
  if (content.size > kMaxSizeEstimate - size_estimate_) return PackageStatus::kCannotMap;

  uint8_t* const data = out_ + size_;
  const size_t room = capacity_ - size_;
  uint32_t flags = entry.Flags & ~DPF_FLAG_STORED;
  size_t packed_size = 0;
  if (content.size >= kMinCompressedSize) {
    if (!deflater_) deflater_.reset(ZlibStream::Create(ZlibStream::kDeflate));
    if (!deflater_ || !deflater_->Run(content.data, content.size, data, room, &packed_size)) {
      return PackageStatus::kCannotMap;
    }
  } else if (content.size != 0) {
    if (content.size > room) return PackageStatus::kCannotMap;
    std::memcpy(data, content.data, content.size);
    packed_size = content.size;
    flags |= DPF_FLAG_STORED;
  }

  uint8_t* const e = out_ + table_offset_ + next_entry_ * kEntrySize;
  Store32(e + kMarkerOffset, kEntryMarker);
  Store32(e + kPackedSizeOffset, static_cast<uint32_t>(packed_size));
  Store32(e + kFileSizeOffset, static_cast<uint32_t>(content.size));
  Store32(e + kFileVersionMSOffset, entry.FileVersionMS);
  Store32(e + kFileVersionLSOffset, entry.FileVersionLS);
  Store32(e + kFlagsOffset, flags);
  if (!entry.Name.empty()) std::memcpy(e + kNameOffset, entry.Name.data(), entry.Name.size());
  Store64(e + kCreationTimeOffset, entry.CreationTime);
  Store64(e + kLastWriteTimeOffset, entry.LastWriteTime);
  Store64(e + kLastAccessTimeOffset, entry.LastAccessTime);

  size_estimate_ += content.size;
  size_ += packed_size;
  ++next_entry_;
  return PackageStatus::kOk;
}

PackageStatus PackageReader::Open(ByteSpan package) {
  const PackageStatus status = Parse(package);
  if (status != PackageStatus::kOk) {
    version_ = 0;
    manifest_ = {};
    items_.clear();
  }
  return status;
}

PackageStatus PackageReader::Parse(ByteSpan package) {
  const uint8_t* const p = package.data;
  const uint64_t size = package.size;
  items_.clear();
  manifest_ = {};
  if (size < kHeaderSize) return PackageStatus::kCannotMap;
  version_ = Load32(p + kVersionOffset);
  if (version_ != 2 && version_ != 0) return PackageStatus::kBadVersion;

  uint64_t table_offset = kHeaderSize;
  if (version_ == 2) {
    const uint32_t manifest_size = Load32(p + kManifestSizeOffset);
    if (manifest_size > size - kHeaderSize) return PackageStatus::kCannotMap;
    manifest_ = std::string_view(reinterpret_cast<const char*>(p + kHeaderSize), manifest_size);
    table_offset += manifest_size;
  }
  const uint32_t table_size = Load32(p + kTableSizeOffset);
  if (table_size > size - table_offset) return PackageStatus::kCannotMap;

  // Pass 1: the table, every name and every entry's place in the data area.
  const size_t count = table_size / kEntrySize;
  uint64_t data_offset = table_offset + table_size;  // a remainder is skipped
  uint64_t inflated_size = 0;
  items_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* const e = p + table_offset + i * kEntrySize;
    Item item;
    PackageEntry& entry = item.entry;
    entry.PackedSize = Load32(e + kPackedSizeOffset);
    entry.FileSize = Load32(e + kFileSizeOffset);
    entry.FileVersionMS = Load32(e + kFileVersionMSOffset);
    entry.FileVersionLS = Load32(e + kFileVersionLSOffset);
    entry.Flags = Load32(e + kFlagsOffset);
    const char* const name = reinterpret_cast<const char*>(e + kNameOffset);
    const void* const nul = std::memchr(name, 0, kNameFieldSize);
    if (nul == nullptr) return PackageStatus::kCannotMap;
    entry.Name = std::string_view(name, static_cast<const char*>(nul) - name);
    entry.CreationTime = Load64(e + kCreationTimeOffset);
    entry.LastWriteTime = Load64(e + kLastWriteTimeOffset);
    entry.LastAccessTime = Load64(e + kLastAccessTimeOffset);

    if (entry.PackedSize > size - data_offset) return PackageStatus::kCannotMap;
    item.data_offset = static_cast<size_t>(data_offset);
    item.content = nullptr;
    if (entry.PackedSize == 0) {
      if (entry.FileSize != 0) return PackageStatus::kCannotMap;
    } else if (entry.Flags & DPF_FLAG_STORED) {
      if (entry.FileSize != entry.PackedSize) return PackageStatus::kCannotMap;
      item.content = p + data_offset;
    } else {
      if (entry.FileSize > entry.PackedSize * kMaxInflateRatio) return PackageStatus::kCannotMap;
      inflated_size += entry.FileSize;
    }
    data_offset += entry.PackedSize;
    items_.push_back(item);
  }

  // Pass 2: inflate every compressed entry into one buffer.
  if (inflated_size > inflated_capacity_) {
    inflated_capacity_ = 0;
    inflated_.reset(new (std::nothrow) uint8_t[inflated_size]);
    if (!inflated_) return PackageStatus::kCannotMap;
    inflated_capacity_ = inflated_size;
  }
  uint8_t* out = inflated_.get();
  for (Item& item : items_) {
    const PackageEntry& entry = item.entry;
    if (entry.PackedSize == 0 || (entry.Flags & DPF_FLAG_STORED)) continue;
    if (!inflater_) inflater_.reset(ZlibStream::Create(ZlibStream::kInflate));
    if (!inflater_) return PackageStatus::kCannotMap;
    // A stream that would give more than FileSize bytes does not end in its
    // room; an empty file still gets one byte to notice a stream that is not.
    uint8_t spare = 0;
    uint8_t* const target = entry.FileSize ? out : &spare;
    const size_t room = entry.FileSize ? entry.FileSize : 1;
    size_t produced = 0;
    if (!inflater_->Run(p + item.data_offset, entry.PackedSize, target, room, &produced) ||
        produced != entry.FileSize) {
      return PackageStatus::kCannotMap;
    }
    item.content = out;
    out += entry.FileSize;
  }
  return PackageStatus::kOk;
}

}  // namespace package_format
