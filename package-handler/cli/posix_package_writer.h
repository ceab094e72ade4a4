// Writes a package from a list of source files with POSIX calls, through
// the portable writer, as the DLL writes it from the same files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package-handler/cli/posix_file_system.h"
#include "package-handler/packing/package_sources.h"

namespace tarvik {

// The FILETIME value of a POSIX time.
uint64_t FiletimeFromTimespec(const struct timespec& time);

struct PosixWriteRequest {
  std::string output_path;  // native
  std::vector<PackageItem> files;
  std::string manifest;  // embedded as given; empty: no manifest
  unsigned threads = 1;  // threads that compress; the bytes do not depend on it
  // Every file's three times from its last-write time, or all from
  // `fixed_time` (a FILETIME) when that is not 0, so that reading the
  // sources changes nothing.
  bool reproducible = false;
  uint64_t fixed_time = 0;
  // Called before each file is written, with its index in `files`.
  std::function<void(size_t index, size_t count)> progress;
};

// Writes the package into a new file beside `output_path` and moves it over
// that path once complete, so a failure leaves no package and whatever stood
// there (a link too) is replaced, never written through. Sources are opened
// through `files`; creation times are the last-write times, as Wine reports
// them; access times too when reproducible. False, with `error` saying what failed, on any failure.
bool WritePosixPackage(const PosixFileSystem& files, const PosixWriteRequest& request,
                       std::string* error);

}  // namespace tarvik
