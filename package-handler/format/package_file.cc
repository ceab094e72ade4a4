/*
 * Writes and reads packages laid out as a header, a manifest, a table of fixed-size rows and then
 * the entries' data back to back. The writer reserves the table as zeros, appends data while
 * collecting rows in memory, and puts the real table in place last. Its calls must therefore run
 * Begin, then AddEntry or OpenEntry, WriteData and CloseEntry for each entry, then Finish. The
 * reader loads manifest and table in Open, derives data offsets by adding up packed sizes, and
 * streams one entry at a time to a sink. Deflate and inflate states are kept and reset between
 * entries.
 */
#include "package-handler/format/package_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace package_format {

// A deflate (at zlib's default level, as compress() uses) or inflate state.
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

  // Starts a new stream; false when zlib refuses.
  bool Reset() { return (kind_ == kDeflate ? deflateReset(&z_) : inflateReset(&z_)) == Z_OK; }
  z_stream& z() { return z_; }

 private:
  // zlib reads the allocator fields during init, and zeros select its default allocator.
  explicit ZlibStream(Kind kind) : kind_(kind) { std::memset(&z_, 0, sizeof(z_)); }

  // Fixed for life, because a state set up for one direction must be reset and ended by that
  // direction's functions.
  Kind kind_;
  // Set only once init has succeeded, so that deleting the object after a failed init does not end
  // a state that was never set up.
  bool ready_ = false;
  z_stream z_;
};

// Defined here because deleting needs the complete ZlibStream, which only this file has.
void ZlibStreamDeleter::operator()(ZlibStream* stream) const { delete stream; }

namespace {

// Field offsets of the header and of a table entry.
constexpr size_t kVersionOffset = 0;
constexpr size_t kTableSizeOffset = 4;
constexpr size_t kManifestSizeOffset = 8;
// From here on, offsets count from the start of a table row.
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

// Written into every row; the reader does not look at it.
constexpr uint32_t kEntryMarker = 1;

// Packages are sized by an estimate of header, manifest room, table and
// source bytes whose double must fit in 32 bits; larger packages are refused
// so that every reader's 32-bit sizes and offsets hold.
constexpr uint64_t kEstimateBase = kHeaderSize + kMaxManifestSize;
// Doubled, this is 0xFFFFFFFE, which still fits in 32 bits.
constexpr uint64_t kMaxSizeEstimate = 0x7FFFFFFF;

// No deflate stream inflates to more than 1032 bytes per input byte; a
// larger `FileSize` is a lie, and believing it would size the buffer.
constexpr uint64_t kMaxInflateRatio = 1032;

// Source bytes the reader asks for at once: table rows or packed data.
constexpr size_t kSourcePieceSize = 64 * 1024;

// Built byte by byte, so it works at unaligned addresses and on hosts of either byte order. The
// casts come before the shifts because a promoted int could overflow at `<< 24`.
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

// Only a backslash ends the folder part: "C:\src\a.dll" with "bin" gives "bin\a.dll", while a `/`
// stays in the name.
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

// Empty spans succeed without reaching the output, so an empty manifest or table needs no special
// case.
bool PackageWriter::Put(uint64_t offset, ByteSpan bytes) {
  return bytes.size == 0 || out_->Write(offset, bytes);
}

// State is cleared first, so after a failed Begin the writer refuses both OpenEntry and Finish.
PackageStatus PackageWriter::Begin(std::string_view manifest, size_t entry_count) {
  begun_ = false;
  size_ = 0;
  entry_count_ = 0;
  rows_.clear();
  if (manifest.size() > kMaxManifestSize) return PackageStatus::kCannotMap;
  // Dividing the limit avoids overflow from a huge count and ensures that the table size fits its
  // 32-bit header field.
  if (entry_count > (kMaxSizeEstimate - kEstimateBase) / kEntrySize) {
    return PackageStatus::kCannotMap;
  }
  const uint64_t table_offset = kHeaderSize + manifest.size();
  const uint64_t table_size = entry_count * kEntrySize;

  uint8_t header[kHeaderSize];
  Store32(header + kVersionOffset, kWrittenVersion);
  Store32(header + kTableSizeOffset, static_cast<uint32_t>(table_size));
  Store32(header + kManifestSizeOffset, static_cast<uint32_t>(manifest.size()));
  if (!Put(0, {header, kHeaderSize}) ||
      !Put(kHeaderSize, {reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size()})) {
    return PackageStatus::kCannotMap;
  }
  static const uint8_t kZeros[16 * 1024] = {};
  // Reserves the table's place so that entry data can follow it before the rows are known.
  for (uint64_t done = 0; done < table_size;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(table_size - done, sizeof(kZeros)));
    if (!Put(table_offset + done, {kZeros, piece})) return PackageStatus::kCannotMap;
    done += piece;
  }

  table_offset_ = table_offset;
  entry_count_ = entry_count;
  // Charges the full manifest room whatever the real length, so the space left for content does
  // not depend on the manifest.
  size_estimate_ = kEstimateBase + table_size;
  size_ = table_offset + table_size;
  begun_ = true;
  return PackageStatus::kOk;
}

// Must succeed before each entry's first Feed, which uses the stream without checking it.
bool EntryDeflater::Start() {
  if (!stream_) stream_.reset(ZlibStream::Create(ZlibStream::kDeflate));
  return stream_ && stream_->Reset();
}

// An entry may be fed in several pieces, with `last` set on the final one. After false, whether
// from zlib or the sink, the stream is unfinished and needs Start again.
bool EntryDeflater::Feed(ByteSpan input, bool last, const std::function<bool(ByteSpan)>& sink) {
  chunk_.resize(kContentChunkSize);
  z_stream& z = stream_->z();
  z.next_in = const_cast<Bytef*>(input.data);
  z.avail_in = static_cast<uInt>(input.size);  // callers feed below 4 GiB at once
  const int flush = last ? Z_FINISH : Z_NO_FLUSH;
  int rc = Z_OK;
  // A full output chunk may mean that more is waiting, so the loop goes on. If the previous round
  // filled the chunk exactly and left nothing pending, the next one makes no progress and returns
  // Z_BUF_ERROR, which is harmless before the last piece. With `last`, only Z_STREAM_END finishes
  // the job.
  do {
    z.next_out = chunk_.data();
    z.avail_out = static_cast<uInt>(chunk_.size());
    rc = deflate(&z, flush);
    // Z_BUF_ERROR: nothing left to do with this piece before the last.
    if (rc != Z_OK && rc != Z_STREAM_END && (last || rc != Z_BUF_ERROR)) return false;
    const size_t produced = chunk_.size() - z.avail_out;
    if (produced != 0 && !sink({chunk_.data(), produced})) return false;
  } while (last ? rc != Z_STREAM_END : z.avail_out == 0);
  return true;
}

PackageStatus PackageWriter::OpenEntry(const PackageEntry& entry) {
  // Refuses entries beyond the number announced to Begin, as the reserved table has no row for
  // them.
  if (rows_.size() == entry_count_ * kEntrySize) return PackageStatus::kCannotMap;
  // The name needs a terminating NUL within its field, and an embedded one would cut it short when
  // read back.
  if (entry.Name.size() >= kNameFieldSize || entry.Name.find('\0') != std::string::npos) {
    return PackageStatus::kCannotOpen;
  }
  // Until CloseEntry, nothing moves `size_` or adds a row, so the data of an entry given up
  // halfway is overwritten by the next one.
  open_entry_ = entry;
  open_packed_ = 0;
  open_size_ = 0;
  return PackageStatus::kOk;
}

PackageStatus PackageWriter::WriteData(ByteSpan packed, uint64_t source_bytes) {
  // Limits source bytes, not packed ones. The subtractions cannot wrap, because the estimate and
  // the open size were each checked against this limit as they grew.
  if (source_bytes > kMaxSizeEstimate - size_estimate_ - open_size_ ||
      !Put(size_ + open_packed_, packed)) {
    return PackageStatus::kCannotMap;
  }
  open_packed_ += packed.size;
  open_size_ += source_bytes;
  return PackageStatus::kOk;
}

void PackageWriter::CloseEntry() {
  const PackageEntry& entry = open_entry_;
  // The caller's stored flag is dropped and derived again from the size. AddEntry compares with
  // the same limit when it decides whether to deflate; if the two disagreed, the reader would
  // inflate raw bytes or hand out packed ones.
  uint32_t flags = entry.Flags & ~DPF_FLAG_STORED;
  if (open_size_ != 0 && open_size_ < kMinCompressedSize) flags |= DPF_FLAG_STORED;
  // Zero filling supplies the NUL after the name and clears the rest of its field.
  uint8_t row[kEntrySize] = {};
  Store32(row + kMarkerOffset, kEntryMarker);
  Store32(row + kPackedSizeOffset, static_cast<uint32_t>(open_packed_));
  Store32(row + kFileSizeOffset, static_cast<uint32_t>(open_size_));
  Store32(row + kFileVersionMSOffset, entry.FileVersionMS);
  Store32(row + kFileVersionLSOffset, entry.FileVersionLS);
  Store32(row + kFlagsOffset, flags);
  std::memcpy(row + kNameOffset, entry.Name.data(), entry.Name.size());
  Store64(row + kCreationTimeOffset, entry.CreationTime);
  Store64(row + kLastWriteTimeOffset, entry.LastWriteTime);
  Store64(row + kLastAccessTimeOffset, entry.LastAccessTime);
  rows_.insert(rows_.end(), row, row + kEntrySize);
  size_estimate_ += open_size_;
  size_ += open_packed_;
}

PackageStatus PackageWriter::AddEntry(const PackageEntry& entry, ByteSpan content) {
  PackageStatus status = OpenEntry(entry);
  if (status != PackageStatus::kOk) return status;
  // Refuses oversized content before any compression work, and keeps the size within zlib's 32-bit
  // input count for the single Feed below.
  if (content.size > kMaxSizeEstimate - size_estimate_) return PackageStatus::kCannotMap;
  if (content.size >= kMinCompressedSize) {
    if (!deflater_.Start()) return PackageStatus::kCannotMap;
    // The file's size counts with the first piece, before anything is written.
    uint64_t unaccounted = content.size;
    // Content of 500000 bytes that deflates into three pieces is charged as 500000, 0 and 0.
    const bool packed = deflater_.Feed(content, true, [&](ByteSpan piece) {
      status = WriteData(piece, unaccounted);
      unaccounted = 0;
      return status == PackageStatus::kOk;
    });
    if (!packed) return PackageStatus::kCannotMap;
  } else {
    status = WriteData(content, content.size);
    if (status != PackageStatus::kOk) return status;
  }
  CloseEntry();
  return PackageStatus::kOk;
}

PackageStatus PackageWriter::Finish() {
  // Every announced entry must have been closed. `begun_` is tested as well because after a failed
  // Begin both row counts are zero and would match.
  if (!begun_ || rows_.size() != entry_count_ * kEntrySize || !Put(table_offset_, {rows_.data(), rows_.size()})) {
    return PackageStatus::kCannotMap;
  }
  return PackageStatus::kOk;
}

bool SpanSource::Read(uint64_t offset, void* out, size_t size) {
  // Compares by subtraction, since `offset + size` could wrap around and pass.
  if (offset > bytes_.size || size > bytes_.size - offset) return false;
  if (size != 0) std::memcpy(out, bytes_.data + offset, size);
  return true;
}

// The source is kept by pointer and read again by ReadContent, so it must outlive those calls. Any
// failure empties the reader, including rows already parsed, so nothing of an earlier package or a
// half-read table remains visible.
PackageStatus PackageReader::Open(PackageSource* source) {
  source_ = source;
  const PackageStatus status = source ? Parse() : PackageStatus::kDamaged;
  if (status != PackageStatus::kOk) {
    source_ = nullptr;
    source_size_ = 0;
    version_ = 0;
    manifest_.clear();
    items_.clear();
  }
  return status;
}

PackageStatus PackageReader::Parse() {
  items_.clear();
  manifest_.clear();
  const uint64_t size = source_size_ = source_->size();
  uint8_t header[kHeaderSize];
  if (size < kHeaderSize || !source_->Read(0, header, kHeaderSize)) return PackageStatus::kDamaged;
  version_ = Load32(header + kVersionOffset);
  // Version 0 has no manifest: its table follows the header directly and the manifest size field
  // is ignored.
  if (version_ != 2 && version_ != 0) return PackageStatus::kBadVersion;

  uint64_t table_offset = kHeaderSize;
  if (version_ == 2) {
    const uint32_t manifest_size = Load32(header + kManifestSizeOffset);
    // Checked before the resize, so a false size cannot cause an allocation larger than the
    // source.
    if (manifest_size > size - kHeaderSize) return PackageStatus::kDamaged;
    manifest_.resize(manifest_size);
    if (!source_->Read(kHeaderSize, manifest_.data(), manifest_size)) return PackageStatus::kDamaged;
    table_offset += manifest_size;
  }
  const uint32_t table_size = Load32(header + kTableSizeOffset);
  if (table_size > size - table_offset) return PackageStatus::kDamaged;

  // The table in pieces of whole rows; every entry's data follows the one
  // before it, after the table (a remainder of the table is skipped).
  const size_t count = table_size / kEntrySize;
  // Rounded down to whole rows, so no row is split between two reads.
  constexpr size_t kRowsPerPiece = kSourcePieceSize / kEntrySize;
  piece_.resize(kSourcePieceSize);
  uint64_t data_offset = table_offset + table_size;
  for (size_t first = 0; first < count; first += kRowsPerPiece) {
    const size_t rows = std::min(count - first, kRowsPerPiece);
    if (!source_->Read(table_offset + first * kEntrySize, piece_.data(), rows * kEntrySize)) {
      return PackageStatus::kDamaged;
    }
    for (size_t r = 0; r < rows; ++r) {
      const uint8_t* const e = piece_.data() + r * kEntrySize;
      const char* const name = reinterpret_cast<const char*>(e + kNameOffset);
      const void* const nul = std::memchr(name, 0, kNameFieldSize);
      // Without a NUL inside the field, the name would run on into the times.
      if (nul == nullptr) return PackageStatus::kDamaged;
      Item& item = items_.emplace_back();
      PackageEntry& entry = item.entry;
      entry.PackedSize = Load32(e + kPackedSizeOffset);
      entry.FileSize = Load32(e + kFileSizeOffset);
      entry.FileVersionMS = Load32(e + kFileVersionMSOffset);
      entry.FileVersionLS = Load32(e + kFileVersionLSOffset);
      entry.Flags = Load32(e + kFlagsOffset);
      entry.Name.assign(name, static_cast<const char*>(nul) - name);
      entry.CreationTime = Load64(e + kCreationTimeOffset);
      entry.LastWriteTime = Load64(e + kLastWriteTimeOffset);
      entry.LastAccessTime = Load64(e + kLastAccessTimeOffset);
      // With the table ending at 400 and packed sizes 10, 0 and 5, the offsets are 400, 410 and
      // 410. Offsets past the end of the source are accepted here and caught by entry_in_bounds.
      item.data_offset = data_offset;
      data_offset += entry.PackedSize;
    }
  }
  return PackageStatus::kOk;
}

// Expects a valid index; ReadContent checks it first.
bool PackageReader::entry_in_bounds(size_t i) const {
  const Item& item = items_[i];
  const PackageEntry& entry = item.entry;
  if (item.data_offset > source_size_ || entry.PackedSize > source_size_ - item.data_offset) {
    return false;
  }
  if (entry.Flags & DPF_FLAG_STORED) return entry.FileSize == entry.PackedSize;
  // Two packed bytes may claim at most 2064. The ratio is a 64-bit constant, so the product cannot
  // overflow.
  return entry.FileSize <= entry.PackedSize * kMaxInflateRatio;
}

bool PackageReader::all_entries_in_bounds() const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!entry_in_bounds(i)) return false;
  }
  return true;
}

PackageStatus PackageReader::ReadContent(size_t i, const std::function<bool(ByteSpan)>& sink) {
  if (i >= items_.size() || !entry_in_bounds(i)) return PackageStatus::kDamaged;
  const Item& item = items_[i];
  // The bounds check has already forced FileSize to 0 here, so the entry is empty and the sink is
  // not called.
  if (item.entry.PackedSize == 0) return PackageStatus::kOk;
  chunk_.resize(kContentChunkSize);
  return item.entry.Flags & DPF_FLAG_STORED ? ReadStored(item, sink) : ReadCompressed(item, sink);
}

PackageStatus PackageReader::ReadStored(const Item& item, const std::function<bool(ByteSpan)>& sink) {
  for (uint64_t done = 0; done < item.entry.FileSize;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(item.entry.FileSize - done, chunk_.size()));
    if (!source_->Read(item.data_offset + done, chunk_.data(), piece)) return PackageStatus::kDamaged;
    if (!sink({chunk_.data(), piece})) return PackageStatus::kSinkFailed;
    done += piece;
  }
  return PackageStatus::kOk;
}

// Inflates from `piece_` into `chunk_`, passing on each full chunk. Chunks may already have
// reached the sink when damage shows up later, so a caller must discard what it received unless
// the result is kOk.
PackageStatus PackageReader::ReadCompressed(const Item& item,
                                            const std::function<bool(ByteSpan)>& sink) {
  if (!inflater_) inflater_.reset(ZlibStream::Create(ZlibStream::kInflate));
  if (!inflater_ || !inflater_->Reset()) return PackageStatus::kDamaged;
  piece_.resize(kSourcePieceSize);
  z_stream& z = inflater_->z();
  z.avail_in = 0;
  uint64_t next_in = item.data_offset;
  uint64_t unread = item.entry.PackedSize;
  uint64_t delivered = 0;
  size_t filled = 0;
  for (;;) {
    // Emptied before inflating, so there is space in the chunk whenever inflate runs.
    if (filled == chunk_.size()) {
      if (!sink({chunk_.data(), filled})) return PackageStatus::kSinkFailed;
      delivered += filled;
      filled = 0;
    }
    // Refilled only once drained, because `next_in` points into `piece_` and a new read would
    // overwrite unread input.
    if (z.avail_in == 0 && unread != 0) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(unread, piece_.size()));
      if (!source_->Read(next_in, piece_.data(), piece)) return PackageStatus::kDamaged;
      z.next_in = piece_.data();
      z.avail_in = static_cast<uInt>(piece);
      next_in += piece;
      unread -= piece;
    }
    // Room up to FileSize; past it one spare byte, which a stream that goes
    // on would fill.
    const uint64_t room = item.entry.FileSize - delivered - filled;
    uint8_t spare = 0;
    z.next_out = room != 0 ? chunk_.data() + filled : &spare;
    z.avail_out = room != 0 ? static_cast<uInt>(std::min<uint64_t>(room, chunk_.size() - filled)) : 1;
    const uInt before = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    // With FileSize 5, a stream of six bytes fills the spare and is refused. One of exactly five
    // leaves it untouched while inflate reads the stream's trailer.
    if (room == 0 && z.avail_out != before) return PackageStatus::kDamaged;
    filled += before - z.avail_out;
    if (rc == Z_STREAM_END) break;
    // This includes Z_BUF_ERROR, so a stream cut short ends here once its input runs out instead
    // of looping.
    if (rc != Z_OK) return PackageStatus::kDamaged;
  }
  // Packed bytes left over after the end of the stream count as damage too, as does output shorter
  // than FileSize.
  if (z.avail_in != 0 || unread != 0 || delivered + filled != item.entry.FileSize) {
    return PackageStatus::kDamaged;
  }
  // The remainder goes out only after these checks, so an entry smaller than one chunk reaches the
  // sink only if it is wholly sound.
  if (filled != 0 && !sink({chunk_.data(), filled})) return PackageStatus::kSinkFailed;
  return PackageStatus::kOk;
}

}  // namespace package_format
