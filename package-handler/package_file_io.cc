#include "package-handler/package_file_io.h"

#include <utility>

namespace tarvik {

using package_format::ByteSpan;
using package_format::PackageEntry;
using package_format::PackageStatus;

uint64_t FromFiletime(const FILETIME& time) {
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

// Moves the end of `file` to `length`.
bool CutTo(HANDLE file, uint64_t length) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(length);
  return ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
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
  reader_.Open(nullptr);
  view_.reset();
  mapping_.reset();
  file_ = std::move(file);
  if (!file_) return PackageStatus::kCannotOpen;
  uint64_t size = 0;
  if (!FileSize(file_.get(), &size)) return PackageStatus::kCannotMap;
  ByteSpan bytes;
  if (size != 0) {
    // An empty file cannot be mapped; the reader rejects it as too short.
    mapping_.reset(::CreateFileMappingA(file_.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping_) return PackageStatus::kCannotMap;
    view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view_) return PackageStatus::kCannotMap;
    bytes = {static_cast<const uint8_t*>(view_.get()), static_cast<size_t>(size)};
  }
  source_ = std::make_unique<package_format::SpanSource>(bytes);
  PackageStatus status = reader_.Open(source_.get());
  // Every entry streams whole before any is used.
  for (size_t i = 0; status == PackageStatus::kOk && i < reader_.entry_count(); ++i) {
    if (reader_.ReadContent(i, [](ByteSpan) { return true; }) != PackageStatus::kOk) {
      reader_.Open(nullptr);
      status = PackageStatus::kDamaged;
    }
  }
  return status == PackageStatus::kDamaged ? PackageStatus::kCannotMap : status;
}

ByteSpan PackageFileReader::content(size_t i) {
  content_.clear();
  reader_.ReadContent(i, [this](ByteSpan chunk) {
    content_.insert(content_.end(), chunk.data, chunk.data + chunk.size);
    return true;
  });
  return {content_.data(), content_.size()};
}

bool SetFileTimesFromEntry(HANDLE file, const PackageEntry& entry) {
  const FILETIME creation = ToFiletime(entry.CreationTime);
  const FILETIME access = ToFiletime(entry.LastAccessTime);
  const FILETIME write = ToFiletime(entry.LastWriteTime);
  return ::SetFileTime(file, &creation, &access, &write) != FALSE;
}

ExtractResult ExtractEntry(HANDLE destination, const PackageEntry& entry, ByteSpan content) {
  ExtractResult result;
  if (entry.PackedSize != 0) {
    result.reserved = static_cast<uint64_t>(entry.FileSize) + 1024;
    fw::UniqueHandle mapping(::CreateFileMappingA(destination, nullptr, PAGE_READWRITE,
                                                  static_cast<DWORD>(result.reserved >> 32),
                                                  static_cast<DWORD>(result.reserved), nullptr));
    result.mapping_handle = reinterpret_cast<uintptr_t>(mapping.get());
    if (!mapping) return result;
    fw::UniqueMappedView view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    if (!view) return result;
    if (content.size != 0) memcpy(view.get(), content.data, content.size);
    view.reset();
    mapping.reset();
    result.written = content.size;
  }
  if (!CutTo(destination, result.written)) return result;
  result.ok = SetFileTimesFromEntry(destination, entry);
  return result;
}

}  // namespace tarvik
