// The Windows side of the package file: opening, mapping, extracting and
// file times around the portable layout of format/package_file.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/unique_resource.h"
#include "package-handler/format/package_file.h"

namespace tarvik {

// A package opened read-only (sharing reads), viewed whole and validated,
// every entry's data included.
class PackageFileReader {
 public:
  // Returns kOk; kCannotOpen (5003) when the file cannot be opened,
  // kCannotMap (5002) when it cannot be viewed or does not hold together,
  // kBadVersion (5007). The last error stays that of the failing call for
  // the first two when a system call failed. Nothing is kept on failure.
  package_format::PackageStatus Open(const std::string& path);
  // The same on a file that the caller opened for reading (kCannotOpen when
  // it is invalid).
  package_format::PackageStatus Open(fw::UniqueHandle file);

  // Valid after a successful Open, until the next Open or destruction.
  const package_format::PackageReader& reader() const { return reader_; }
  // The `FileSize` bytes of entry `i`, valid until the next call.
  package_format::ByteSpan content(size_t i);

 private:
  fw::UniqueHandle file_;
  fw::UniqueHandle mapping_;
  fw::UniqueMappedView view_;
  std::unique_ptr<package_format::SpanSource> source_;  // kept in place when moved
  package_format::PackageReader reader_;
  std::vector<uint8_t> content_;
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

// What ExtractEntry did, for the unpack run's trace lines.
struct ExtractResult {
  bool ok = false;               // last error set when false
  uintptr_t mapping_handle = 0;  // the destination's mapping (0 when none)
  uint64_t reserved = 0;         // room given: FileSize + 1024
  uint64_t written = 0;          // bytes produced
};

// Writes `content` (from PackageFileReader::content) into `destination`, which
// is open for read/write, cuts it to that length and sets its times from
// `entry`. An empty entry only sets the times.
ExtractResult ExtractEntry(HANDLE destination, const package_format::PackageEntry& entry,
                           package_format::ByteSpan content);

}  // namespace tarvik
