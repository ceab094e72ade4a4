/*
 * Extracts the two 32-bit halves of the file version from a PE image, using only a callback that
 * reads bytes at an offset. Image::Load checks the headers and records the sections, and must
 * succeed first, since OffsetOf maps addresses through them. ReadPeFileVersion then descends the
 * resource tree by type, name and language with FindEntry, and parses the version block it
 * reaches. A failed read or an unexpected value ends the search with false, and the results are
 * written only at the end.
 */
#include "package-handler/packing/pe_version.h"

#include <vector>

namespace tarvik {
namespace {

constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kVersionType = 16;
constexpr uint32_t kVersionId = 1;
constexpr uint32_t kNeutralLanguage = 0;
constexpr uint32_t kUsEnglish = 0x409;
// Set in an entry's OffsetToData when it leads to another directory; the other bits are the offset
// from the resource root.
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kMaxSections = 96;
// Version resources are a few kilobytes; a larger one is no version resource.
constexpr uint32_t kMaxVersionResource = 1024 * 1024;
// Size of VS_FIXEDFILEINFO: 13 fields of 4 bytes.
constexpr size_t kFixedInfoSize = 52;

// Builds the value byte by byte, so neither alignment nor the host's byte order matters.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Holds the size in the file, not in memory, because only bytes present in the file can be read.
struct Section {
  uint32_t address;
  uint32_t raw_size;
  uint32_t raw_offset;
};

// Keeps a reference to the reader, which must outlive the image.
class Image {
 public:
  explicit Image(const ByteReader& read) : read_(read) {}

  bool Read(uint64_t offset, void* out, size_t size) const {
    // An empty read succeeds without calling the reader, for instance for a section table with no
    // rows.
    return size == 0 || read_(offset, out, size);
  }
  bool ReadU32(uint64_t offset, uint32_t* value) const {
    uint8_t bytes[4];
    if (!Read(offset, bytes, 4)) return false;
    *value = U32(bytes);
    return true;
  }

  // The file offset of `size` bytes at `rva`, all inside one section's data.
  bool OffsetOf(uint32_t rva, uint32_t size, uint64_t* offset) const {
    for (const Section& section : sections_) {
      // Keeps the subtraction below from wrapping around.
      if (rva < section.address) continue;
      const uint64_t into = rva - section.address;
      // The sum is 64 bits wide and cannot overflow. For a section at 0x1000 with 0x200 bytes at
      // file offset 0x400, 16 bytes at 0x1010 map to 0x410, but 16 bytes at 0x11F8 would end at
      // 0x208 and are refused.
      if (into + size > section.raw_size) continue;
      *offset = section.raw_offset + into;
      return true;
    }
    return false;
  }

  bool Load(uint32_t* resource_rva) {
    uint8_t dos[64];
    if (!Read(0, dos, sizeof(dos)) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const uint32_t pe = U32(dos + 0x3c);
    // The 4-byte signature and the 20-byte COFF header; the optional header starts right after
    // them.
    uint8_t header[24];
    if (!Read(pe, header, sizeof(header)) || U32(header) != kPeSignature) return false;
    const uint16_t section_count = U16(header + 6);
    const uint16_t optional_size = U16(header + 20);
    if (section_count > kMaxSections) return false;
    std::vector<uint8_t> optional(optional_size);
    if (optional_size < 2 || !Read(pe + 24ULL, optional.data(), optional.size())) return false;
    const uint16_t magic = U16(optional.data());
    // Offset of the data directories in the optional header. It differs because PE32+ has wider
    // address and size fields; in both forms the 4 bytes before it hold the number of directories.
    size_t directories = 0;
    if (magic == kPe32Magic) {
      directories = 96;
    } else if (magic == kPe32PlusMagic) {
      directories = 112;
    } else {
      return false;
    }
    if (optional.size() < directories) return false;
    const uint32_t directory_count = U32(optional.data() + directories - 4);
    const size_t resource_entry = directories + kResourceDirectoryIndex * 8;
    // The count tells whether the image declares a resource entry, the size whether its bytes were
    // read. In PE32 the entry covers bytes 112 to 119, so 120 bytes are needed.
    if (directory_count <= kResourceDirectoryIndex || optional.size() < resource_entry + 8) {
      return false;
    }
    *resource_rva = U32(optional.data() + resource_entry);
    std::vector<uint8_t> table(section_count * kSectionHeaderSize);
    // The section table's place follows from the declared size of the optional header, not from a
    // fixed size.
    if (!Read(pe + 24ULL + optional_size, table.data(), table.size())) return false;
    for (size_t i = 0; i < section_count; ++i) {
      const uint8_t* row = table.data() + i * kSectionHeaderSize;
      sections_.push_back({U32(row + 12), U32(row + 16), U32(row + 20)});
    }
    // Address 0 means that the image has no resources.
    return *resource_rva != 0;
  }

 private:
  const ByteReader& read_;
  std::vector<Section> sections_;
};

// The entry of the directory at `directory` (relative to the resource
// root) that `pick` chooses among its id entries: its OffsetToData.
template <typename Pick>
bool FindEntry(const Image& image, uint32_t root_rva, uint32_t directory, Pick pick,
               uint32_t* found) {
  uint64_t offset = 0;
  uint8_t header[16];
  if (!image.OffsetOf(root_rva + directory, sizeof(header), &offset) ||
      !image.Read(offset, header, sizeof(header))) {
    return false;
  }
  const uint32_t named = U16(header + 12);
  const uint32_t count = named + U16(header + 14);
  // Both counts are 16-bit, so this stays just below 1 MB even for a damaged header.
  std::vector<uint8_t> entries(count * 8ULL);
  if (!image.OffsetOf(root_rva + directory + 16, static_cast<uint32_t>(entries.size()), &offset) ||
      !image.Read(offset, entries.data(), entries.size())) {
    return false;
  }
  std::vector<std::pair<uint32_t, uint32_t>> ids;  // id, OffsetToData
  // Named entries come first in a directory, so starting at `named` leaves only those with numeric
  // ids.
  for (uint32_t i = named; i < count; ++i) {
    ids.emplace_back(U32(entries.data() + i * 8), U32(entries.data() + i * 8 + 4));
  }
  return pick(ids, found);
}

bool PickId(uint32_t id, const std::vector<std::pair<uint32_t, uint32_t>>& ids, uint32_t* found) {
  for (const auto& [entry_id, data] : ids) {
    if (entry_id == id) {
      *found = data;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReadPeFileVersion(const ByteReader& read, uint32_t* ms, uint32_t* ls) {
  Image image(read);
  uint32_t root = 0;
  if (!image.Load(&root)) return false;
  const auto subdirectory = [](uint32_t id) {
    return [id](const std::vector<std::pair<uint32_t, uint32_t>>& ids, uint32_t* found) {
      // The type and name levels must lead to a further directory; a data entry here ends the
      // search.
      return PickId(id, ids, found) && (*found & kSubdirectoryBit);
    };
  };
  const auto language = [](const std::vector<std::pair<uint32_t, uint32_t>>& ids,
                           uint32_t* found) {
    // Prefers the neutral language, then US English, then whichever language is listed first.
    if (!PickId(kNeutralLanguage, ids, found) && !PickId(kUsEnglish, ids, found)) {
      if (ids.empty()) return false;
      *found = ids.front().second;
    }
    return !(*found & kSubdirectoryBit);
  };
  uint32_t types = 0, names = 0, data_entry = 0;
  // The order matters: each step starts at the offset that the step before it stored. The mask
  // removes the marker bit, so 0x80000018 leads to offset 0x18.
  if (!FindEntry(image, root, 0, subdirectory(kVersionType), &types) ||
      !FindEntry(image, root, types & ~kSubdirectoryBit, subdirectory(kVersionId), &names) ||
      !FindEntry(image, root, names & ~kSubdirectoryBit, language, &data_entry)) {
    return false;
  }
  uint64_t offset = 0;
  uint8_t entry[16];
  if (!image.OffsetOf(root + data_entry, sizeof(entry), &offset) ||
      !image.Read(offset, entry, sizeof(entry))) {
    return false;
  }
  const uint32_t size = U32(entry + 4);
  // The data entry holds an address relative to the image, unlike the offsets in the tree, so the
  // root is not added. The first 6 bytes are the three 16-bit fields before the key.
  if (size < 6 || size > kMaxVersionResource || !image.OffsetOf(U32(entry), size, &offset)) {
    return false;
  }
  std::vector<uint8_t> data(size);
  if (!image.Read(offset, data.data(), data.size())) return false;
  // VS_VERSIONINFO: lengths, type, a NUL-ended UTF-16 key, then the fixed
  // information at the next 4-byte boundary.
  const size_t value_size = U16(data.data() + 2);
  size_t at = 6;
  while (at + 1 < data.size() && U16(data.data() + at) != 0) at += 2;
  // Skips the NUL and rounds up to a multiple of 4. The usual key "VS_VERSION_INFO" takes 30 bytes
  // from offset 6, so its NUL is at 36 and the fixed information starts at 40.
  at = (at + 2 + 3) & ~size_t{3};
  // Also catches a key without a NUL, since `at` has then reached the end of the data.
  if (value_size < kFixedInfoSize || at + kFixedInfoSize > data.size()) return false;
  *ms = U32(data.data() + at + 8);
  *ls = U32(data.data() + at + 12);
  return true;
}

}  // namespace tarvik
