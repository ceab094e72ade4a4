/*
 * Moves package data between Win32 files and the portable package reader. Opening hands a file to
 * the source object, which answers the reader's offset-and-length requests with positional reads.
 * Extraction runs the other way: the reader pushes an entry's chunks into a callback that writes
 * them at the destination's current position. The reader works through a pointer to the source, so
 * both are attached and released together.
 */
#include "package-handler/package_file_io.h"

#include <algorithm>
#include <utility>

#include "package-handler/resources/resource_ids.h"

namespace tarvik {

using package_format::ByteSpan;
using package_format::PackageEntry;
using package_format::PackageStatus;

UINT PackageStatusMessage(PackageStatus status) {
  switch (status) {
    case PackageStatus::kCannotCreate:
      return IDS_OUTPUT_NOT_CREATED;
    case PackageStatus::kCannotMap:
      return IDS_NO_VIEW;
    case PackageStatus::kCannotOpen:
      return IDS_NOT_OPENED;
    case PackageStatus::kBadVersion:
      return IDS_BAD_VERSION;
    case PackageStatus::kDamaged:
      return IDS_PACKAGE_DAMAGED;
    case PackageStatus::kOk:
    case PackageStatus::kSinkFailed:
      break;
  }
  return 0;
}

uint64_t FromFiletime(const FILETIME& time) {
  // The cast must come before the shift, since shifting a 32-bit DWORD by 32 is undefined. High 1
  // and low 2 give 0x100000002.
  return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME ToFiletime(uint64_t time) {
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(time);
  result.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return result;
}

namespace {

// Size of an open file, or false.
bool FileSize(HANDLE file, uint64_t* size) {
  LARGE_INTEGER value;
  if (!::GetFileSizeEx(file, &value)) return false;
  *size = static_cast<uint64_t>(value.QuadPart);
  return true;
}

}  // namespace

fw::UniqueHandle OpenForReading(const std::string& path) {
  return fw::UniqueHandle(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

PackageStatus PackageFileReader::Open(const std::string& path) {
  return Open(OpenForReading(path));
}

PackageStatus PackageFileReader::Open(fw::UniqueHandle file) {
  Close();
  if (!file) return PackageStatus::kCannotOpen;
  if (!source_.Reset(std::move(file))) return PackageStatus::kCannotMap;
  const PackageStatus status = reader_.Open(&source_);
  if (status != PackageStatus::kOk) Close();
  return status;
}

void PackageFileReader::Close() {
  // The reader is detached first, so it is not left attached to a source whose file is gone.
  reader_.Open(nullptr);
  source_.Reset(fw::UniqueHandle());
}

bool PackageFileReader::FileSource::Reset(fw::UniqueHandle file) {
  file_ = std::move(file);
  size_ = 0;
  // No file is a valid state of size 0, which is how Close empties the source.
  return !file_ || FileSize(file_.get(), &size_);
}

bool PackageFileReader::FileSource::Read(uint64_t offset, void* out, size_t size) {
  uint8_t* into = static_cast<uint8_t*>(out);
  while (size != 0) {
    // The offset in OVERLAPPED makes each read independent of the file pointer. Offset 0x100000010
    // splits into Offset 0x10 and OffsetHigh 1.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // ReadFile takes a DWORD length, so big requests go in pieces of at most 1 GiB: 2.5 GiB takes
    // three reads.
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD read = 0;
    // A short read is a failure too, so true means that the whole range was filled; a range
    // reaching past the end of the file fails.
    if (!::ReadFile(file_.get(), into, piece, &read, &at) || read != piece) return false;
    into += piece;
    size -= piece;
    offset += piece;
  }
  return true;
}

bool SetFileTimesFromEntry(HANDLE file, const PackageEntry& entry) {
  const FILETIME creation = ToFiletime(entry.CreationTime);
  const FILETIME access = ToFiletime(entry.LastAccessTime);
  const FILETIME write = ToFiletime(entry.LastWriteTime);
  return ::SetFileTime(file, &creation, &access, &write) != FALSE;
}

ExtractResult ExtractEntry(HANDLE destination, PackageFileReader* package, size_t index) {
  ExtractResult result;
  const PackageStatus status = package->reader().ReadContent(index, [&](ByteSpan chunk) {
    DWORD written = 0;
    if (!::WriteFile(destination, chunk.data, static_cast<DWORD>(chunk.size), &written, nullptr)) {
      result.error = ::GetLastError();
      return false;
    }
    result.written += written;
    if (written == chunk.size) return true;
    // WriteFile succeeded but wrote less than asked, so there is no system error to fetch and one
    // is supplied here.
    result.error = ERROR_HANDLE_DISK_FULL;
    return false;
  });
  if (status != PackageStatus::kOk) {
    // kSinkFailed means that the callback stopped the stream and has already stored its error; any
    // other failure is put down to the package.
    result.damaged = status != PackageStatus::kSinkFailed;
    return result;
  }
  // The times go last because writing data would move the last-write time again.
  if (!SetFileTimesFromEntry(destination, package->reader().entry(index))) {
    result.error = ::GetLastError();
    return result;
  }
  result.ok = true;
  return result;
}


}  // namespace tarvik
