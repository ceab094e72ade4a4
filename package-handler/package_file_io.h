// The Windows side of the package file: opening, reading, writing and file
// times around the portable layout of format/package_file.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/unique_resource.h"
#include "package-handler/format/package_file.h"

namespace tarvik {

// The status code and message under which a format failure is reported:
// IDS_OUTPUT_NOT_CREATED, IDS_NO_VIEW, IDS_NOT_OPENED, IDS_BAD_VERSION,
// IDS_PACKAGE_DAMAGED; 0 for kOk and kSinkFailed, which are not reported.
UINT PackageStatusMessage(package_format::PackageStatus status);

// A package file opened read-only (sharing reads) and read with positional
// reads: header, manifest and table at Open, an entry's data only while it
// is streamed. Not movable: the reader keeps its source.
class PackageFileReader {
 public:
  PackageFileReader() = default;
  PackageFileReader(const PackageFileReader&) = delete;
  PackageFileReader& operator=(const PackageFileReader&) = delete;

  // Returns kOk; kCannotOpen when the file cannot be opened, kCannotMap
  // when its size cannot be read (the last error stays that of the failing
  // call for these two), kBadVersion, kDamaged when header, manifest or
  // table do not hold together. Entry data
  // is not looked at. Nothing is kept on failure.
  package_format::PackageStatus Open(const std::string& path);
  // The same on a file that the caller opened for reading (kCannotOpen when
  // it is invalid).
  package_format::PackageStatus Open(fw::UniqueHandle file);
  // Closes the file; the reader is empty.
  void Close();

  // Valid after a successful Open, until the next Open or Close.
  const package_format::PackageReader& reader() const { return reader_; }
  package_format::PackageReader& reader() { return reader_; }

 private:
  // The open file as the format's source.
  class FileSource final : public package_format::PackageSource {
   public:
    bool Reset(fw::UniqueHandle file);
    uint64_t size() const override { return size_; }
    bool Read(uint64_t offset, void* out, size_t size) override;

   private:
    fw::UniqueHandle file_;
    uint64_t size_ = 0;
  };

  FileSource source_;
  package_format::PackageReader reader_;
};

// A FILETIME as the 64-bit value that package entries hold, and back.
uint64_t FromFiletime(const FILETIME& time);
FILETIME ToFiletime(uint64_t time);

// Opens `path` for reading, sharing it for reading. Invalid on failure with
// the last error set.
fw::UniqueHandle OpenForReading(const std::string& path);

// Sets the creation, last-access and last-write times of `file` from
// `entry`. False (last error set) on failure.
bool SetFileTimesFromEntry(HANDLE file, const package_format::PackageEntry& entry);

// What ExtractEntry did.
struct ExtractResult {
  bool ok = false;
  bool damaged = false;  // the entry's data is not sound
  DWORD error = 0;       // otherwise the system error of the failed call
  uint64_t written = 0;  // bytes written
};

// Streams entry `index` of `package` into `destination` (open for writing,
// empty) with ordinary writes, checking each, and sets its times from the
// entry. On failure the destination holds a part of the entry at most.
ExtractResult ExtractEntry(HANDLE destination, PackageFileReader* package, size_t index);

}  // namespace tarvik
