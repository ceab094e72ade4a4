#include "package-handler/package_file_io.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/file_version.h"
#include "resource_ids.h"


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

// Reads the whole open file into `content`.
bool ReadWhole(HANDLE file, uint64_t size, std::vector<uint8_t>* content) {
  if (size > std::numeric_limits<DWORD>::max()) {
    ::SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  content->resize(static_cast<size_t>(size));
  DWORD read = 0;
  if (size != 0 && (!::ReadFile(file, content->data(), static_cast<DWORD>(size), &read, nullptr) ||
                    read != size)) {
    return false;
  }
  return true;
}

// Moves the end of `file` to `length`.
bool CutTo(HANDLE file, uint64_t length) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(length);
  return ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

// Fills `entry` from the open source `file` (everything but the content).
bool DescribeSource(HANDLE file, const PackageItem& item, std::string* name, PackageEntry* entry) {
  FILETIME creation, access, write;
  if (!::GetFileTime(file, &creation, &access, &write)) return false;
  *name = package_format::EntryName(item.source_path, item.subdirectory);
  entry->Name = *name;
  entry->Flags = item.install_flags;
  entry->CreationTime = FromFiletime(creation);
  entry->LastWriteTime = FromFiletime(write);
  entry->LastAccessTime = FromFiletime(access);
  DWORD ms = 0, ls = 0;
  if (common::GetFileFixedVersion(item.source_path, &ms, &ls)) {
    entry->FileVersionMS = ms;
    entry->FileVersionLS = ls;
  }
  return true;
}

// The writing itself; returns the message id of a failure, 0 on success.
// `output` is the created, empty output file.
UINT WriteInto(HANDLE output, const PackageWriteRequest& request) {
  std::vector<uint64_t> sizes;
  sizes.reserve(request.files.size());
  for (const PackageItem& item : request.files) {
    // Every listed file has an entry; one that cannot be read fails later.
    uint64_t size = 0;
    const fw::UniqueHandle source = OpenForReading(item.source_path);
    if (!source || !FileSize(source.get(), &size)) size = 0;
    sizes.push_back(size);
  }
  const uint64_t room = package_format::PackageSizeBound(request.manifest.size(), sizes);
  fw::UniqueHandle mapping(::CreateFileMappingA(output, nullptr, PAGE_READWRITE,
                                                static_cast<DWORD>(room >> 32),
                                                static_cast<DWORD>(room), nullptr));
  if (!mapping) return IDS_NO_VIEW;
  fw::UniqueMappedView view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return IDS_NO_VIEW;

  package_format::PackageWriter writer(static_cast<uint8_t*>(view.get()),
                                       static_cast<size_t>(room));
  if (writer.Begin(request.manifest, request.files.size()) != PackageStatus::kOk) return IDS_NO_VIEW;
  std::vector<uint8_t> content;
  for (size_t i = 0; i < request.files.size(); ++i) {
    const PackageItem& item = request.files[i];
    if (request.progress) request.progress(item, i, request.files.size());
    const fw::UniqueHandle source = OpenForReading(item.source_path);
    uint64_t size = 0;
    std::string name;
    PackageEntry entry;
    if (!source || !FileSize(source.get(), &size) ||
        !DescribeSource(source.get(), item, &name, &entry) ||
        !ReadWhole(source.get(), size, &content)) {
      return IDS_NOT_OPENED;
    }
    const PackageStatus status = writer.AddEntry(entry, {content.data(), content.size()});
    // The format's failures are the ids of their messages.
    if (status != PackageStatus::kOk) return static_cast<UINT>(status);
  }
  const size_t length = writer.size();
  view.reset();
  mapping.reset();
  return CutTo(output, length) ? 0 : IDS_NO_VIEW;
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
  reader_.Open({});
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
  return reader_.Open(bytes);
}

bool SetFileTimesFromEntry(HANDLE file, const PackageEntry& entry) {
  const FILETIME creation = ToFiletime(entry.CreationTime);
  const FILETIME access = ToFiletime(entry.LastAccessTime);
  const FILETIME write = ToFiletime(entry.LastWriteTime);
  return ::SetFileTime(file, &creation, &access, &write) != FALSE;
}

ExtractResult ExtractEntry(HANDLE destination, const PackageFileReader& package, size_t index) {
  ExtractResult result;
  const ByteSpan content = package.reader().content(index);
  // Chunks keep each write well inside a DWORD and the disk cache's stride.
  constexpr size_t kChunk = 256 * 1024;
  for (size_t at = 0; at < content.size;) {
    const DWORD size = static_cast<DWORD>(std::min(kChunk, content.size - at));
    DWORD written = 0;
    if (!::WriteFile(destination, content.data + at, size, &written, nullptr)) {
      result.error = ::GetLastError();
      return result;
    }
    if (written != size) {
      result.error = ERROR_HANDLE_DISK_FULL;
      return result;
    }
    at += size;
    result.written += size;
  }
  if (!SetFileTimesFromEntry(destination, package.reader().entry(index))) {
    result.error = ::GetLastError();
    return result;
  }
  result.ok = true;
  return result;
}

HRESULT WritePackageFile(const PackageWriteRequest& request) {
  fw::UniqueHandle output(::CreateFileA(request.output_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
  const UINT failure = output ? WriteInto(output.get(), request) : IDS_OUTPUT_NOT_CREATED;
  if (failure == 0) return S_OK;
  if (output) {
    output.reset();
    ::DeleteFileA(request.output_path.c_str());
  }
  if (request.error) request.error(failure);
  return E_ACCESSDENIED;
}

}  // namespace tarvik
