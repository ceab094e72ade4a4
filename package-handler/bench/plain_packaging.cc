/*
 * Packs the files below a folder into one package and installs such a package again, holding one
 * file at a time whole in memory. On disk a header comes first, then a table of fixed-size rows,
 * then the contents in row order with no offsets stored, so PlainInstall must read them in
 * sequence from where the table ends. PlainPack writes the contents first and the table last,
 * since a row holds a packed size known only after compression. Both carry failures in one ok flag
 * and report -1.
 */
#include "package-handler/bench/plain_packaging.h"

#include <windows.h>
#include <zlib.h>

#include <vector>

#include "package-handler/bench/bench_product.h"
#include "package-handler/format/package_file.h"

namespace package_bench {
namespace {

using package_format::kEntrySize;
using package_format::kHeaderSize;

// Writes the low byte first whatever the host's own order: 300 (0x12C) becomes 2C 01 00 00, which
// Load32 turns back into 300.
void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreTime(uint8_t* p, const FILETIME& time) {
  Store32(p, time.dwLowDateTime);
  Store32(p + 4, time.dwHighDateTime);
}

FILETIME LoadTime(const uint8_t* p) { return {Load32(p), Load32(p + 4)}; }

bool WriteAll(HANDLE file, const void* data, size_t size) {
  DWORD written = 0;
  return ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

// ReadFile also succeeds when it meets the end of the file early, so the count must match too; a
// short file is a failure here.
bool ReadAll(HANDLE file, void* data, size_t size) {
  DWORD read = 0;
  return ::ReadFile(file, data, static_cast<DWORD>(size), &read, nullptr) && read == size;
}

bool Seek(HANDLE file, uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

int64_t PlainPack(const std::string& root, const std::string& output) {
  const std::vector<ListedFile> files = ListFiles(root);
  const HANDLE out = ::CreateFileA(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return -1;
  // The buffer holds the header and the rows together. It starts zeroed, and the header field at
  // offset 8 stays so: PlainInstall reads it as the size of a block between header and table,
  // which this writer leaves out.
  std::vector<uint8_t> table(kHeaderSize + files.size() * kEntrySize, 0);
  Store32(&table[0], 2);
  Store32(&table[4], static_cast<uint32_t>(files.size() * kEntrySize));
  bool ok = Seek(out, table.size());
  int64_t total = 0;
  std::vector<uint8_t> content, packed;
  for (size_t i = 0; ok && i < files.size(); ++i) {
    const HANDLE in = ::CreateFileA(files[i].path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
      ok = false;
      break;
    }
    FILETIME creation, access, write;
    content.resize(static_cast<size_t>(files[i].size));
    // The size comes from the earlier listing, so a file that has shrunk since then fails in
    // ReadAll.
    ok = ::GetFileTime(in, &creation, &access, &write) &&
         (content.empty() || ReadAll(in, content.data(), content.size()));
    ::CloseHandle(in);
    uint8_t* row = &table[kHeaderSize + i * kEntrySize];
    uint32_t flags = 0;
    size_t packed_size = content.size();
    const uint8_t* data = content.data();
    if (content.size() >= package_format::kMinCompressedSize) {
      // compress() takes the buffer's capacity in length and leaves the packed size there;
      // compressBound gives the worst case, so the output fits even for data that grows.
      uLongf length = compressBound(static_cast<uLong>(content.size()));
      packed.resize(length);
      ok = ok && compress(packed.data(), &length, content.data(),
                          static_cast<uLong>(content.size())) == Z_OK;
      packed_size = length;
      data = packed.data();
    } else if (!content.empty()) {
      flags = package_format::DPF_FLAG_STORED;
    }
    ok = ok && (packed_size == 0 || WriteAll(out, data, packed_size));
    Store32(row, 1);
    Store32(row + 4, static_cast<uint32_t>(packed_size));
    Store32(row + 8, static_cast<uint32_t>(content.size()));
    Store32(row + 20, flags);
    memcpy(row + 24, files[i].relative.c_str(), files[i].relative.size());
    // The row keeps the times as creation, write, access, while the Win32 calls take creation,
    // access, write; PlainInstall relies on the same offsets.
    StoreTime(row + 284, creation);
    StoreTime(row + 292, write);
    StoreTime(row + 300, access);
    total += static_cast<int64_t>(content.size());
  }
  ok = ok && Seek(out, 0) && WriteAll(out, table.data(), table.size());
  ::CloseHandle(out);
  return ok ? total : -1;
}

int64_t PlainInstall(const std::string& package, const std::string& destination) {
  const HANDLE in = ::CreateFileA(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return -1;
  uint8_t header[kHeaderSize];
  bool ok = ReadAll(in, header, sizeof(header));
  const uint32_t table_size = ok ? Load32(header + 4) : 0;
  std::vector<uint8_t> table(table_size);
  ok = ok && Seek(in, kHeaderSize + Load32(header + 8)) &&
       (table.empty() || ReadAll(in, table.data(), table.size()));
  int64_t total = 0;
  std::vector<uint8_t> packed, content;
  for (size_t i = 0; ok && i < table_size / kEntrySize; ++i) {
    const uint8_t* row = &table[i * kEntrySize];
    const uint32_t packed_size = Load32(row + 4);
    const uint32_t file_size = Load32(row + 8);
    packed.resize(packed_size);
    ok = packed.empty() || ReadAll(in, packed.data(), packed.size());
    const uint8_t* data = packed.data();
    if (ok && packed_size != 0 && !(Load32(row + 20) & package_format::DPF_FLAG_STORED)) {
      content.resize(file_size);
      // length goes in as the room available and comes back as the bytes produced, so a stream
      // that yields less than the row promises is refused as well.
      uLongf length = file_size;
      ok = uncompress(content.data(), &length, packed.data(), packed_size) == Z_OK &&
           length == file_size;
      data = content.data();
    }
    const std::string path = destination + "\\" + reinterpret_cast<const char*>(row + 24);
    MakeFoldersOf(path);
    const HANDLE out = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!ok || out == INVALID_HANDLE_VALUE) {
      ok = false;
      break;
    }
    const FILETIME creation = LoadTime(row + 284), write = LoadTime(row + 292),
                   access = LoadTime(row + 300);
    // Times are set after the content, as writing would move the last write time again.
    ok = (file_size == 0 || WriteAll(out, data, file_size)) &&
         ::SetFileTime(out, &creation, &access, &write);
    ::CloseHandle(out);
    total += file_size;
  }
  ::CloseHandle(in);
  return ok ? total : -1;
}

}  // namespace package_bench
