// Writes a package file from a list of source files, through the portable
// writer of format/package_file.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package-handler/packing/package_sources.h"

namespace tarvik {

struct PackageWriteRequest {
  std::string output_path;
  std::vector<PackageItem> files;
  std::string manifest;  // embedded as given; empty: no manifest
  // Threads that read and compress the files; 0: one per core.
  unsigned threads = 0;
  // Called before each file with its index in `files`.
  std::function<void(const PackageItem& item, size_t index, size_t count)> progress;
  // Called once with the message id (IDS_OUTPUT_NOT_CREATED, IDS_NO_VIEW or
  // IDS_NOT_OPENED) of the failure.
  std::function<void(UINT message_id)> error;
};

// Writes the package (create or overwrite, exclusive access), opening each
// source once; the bytes do not depend on `threads`. S_OK; otherwise the failing call's HRESULT, after calling
// `error`, and no package is left behind. An output that names a device is
// refused (IDS_OUTPUT_NOT_CREATED, ERROR_INVALID_NAME).
HRESULT WritePackageFile(const PackageWriteRequest& request);

}  // namespace tarvik
