#include "package-handler/package_file_writer.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "common/file_version.h"
#include "framework/unique_resource.h"
#include "package-handler/format/package_file.h"
#include "package-handler/format/parallel_packer.h"
#include "package-handler/package_file_io.h"
#include "package-handler/resources/resource_ids.h"

namespace tarvik {
namespace {

using package_format::ByteSpan;
using package_format::PackageEntry;
using package_format::PackageStatus;

HRESULT HrFromLastError() {
  const DWORD error = ::GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// A failed step: the message it is reported with and why it failed.
struct WriteFailure {
  UINT message_id = 0;  // 0: no failure
  HRESULT hr = S_OK;
};

WriteFailure FailedWith(UINT message_id, HRESULT hr) { return {message_id, hr}; }

// Writes a package at offsets of the open `file`, keeping the first failure.
class FileOutput final : public package_format::PackageOutput {
 public:
  explicit FileOutput(HANDLE file) : file_(file) {}

  bool Write(uint64_t offset, ByteSpan bytes) override {
    while (bytes.size != 0) {
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD piece = static_cast<DWORD>(std::min(bytes.size, kMaxPiece));
      DWORD written = 0;
      if (!::WriteFile(file_, bytes.data, piece, &written, &at)) {
        if (SUCCEEDED(failure_)) failure_ = HrFromLastError();
        return false;
      }
      if (written != piece) {
        // A short write that reports no error: the disk is full.
        if (SUCCEEDED(failure_)) failure_ = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        return false;
      }
      bytes.data += piece;
      bytes.size -= piece;
      offset += piece;
    }
    return true;
  }

  // S_OK until a write failed.
  HRESULT failure() const { return failure_; }

 private:
  static constexpr size_t kMaxPiece = size_t{1} << 30;

  HANDLE file_;
  HRESULT failure_ = S_OK;
};

// A failed write keeps the system's reason.
WriteFailure FormatFailure(PackageStatus status, const FileOutput& output) {
  HRESULT hr = output.failure();
  if (SUCCEEDED(hr)) {
    hr = status == PackageStatus::kCannotOpen ? HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)
                                              : HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  return FailedWith(PackageStatusMessage(status), hr);
}

// One source file, read up to the size it had when opened (a file cut
// while it is read is packed as far as it went).
class FileSource final : public package_format::PackSource {
 public:
  FileSource(fw::UniqueHandle file, const PackageItem& item, uint64_t size, HRESULT* failure)
      : file_(std::move(file)), item_(item), remaining_(size), failure_(failure) {}

  bool Read(uint8_t* out, size_t size, size_t* got) override {
    const DWORD wanted = static_cast<DWORD>(std::min<uint64_t>(size, remaining_));
    DWORD read = 0;
    if (wanted != 0 && !::ReadFile(file_.get(), out, wanted, &read, nullptr)) {
      *failure_ = HrFromLastError();
      return false;
    }
    remaining_ -= read;
    *got = read;
    return true;
  }

  // The version resource is looked for only in files that begin like an
  // executable.
  void Describe(ByteSpan head, PackageEntry* entry) override {
    DWORD ms = 0, ls = 0;
    if (head.size >= 2 && head.data[0] == 'M' && head.data[1] == 'Z' &&
        common::GetFileFixedVersion(item_.source_path, &ms, &ls)) {
      entry->FileVersionMS = ms;
      entry->FileVersionLS = ls;
    }
  }

 private:
  fw::UniqueHandle file_;
  const PackageItem& item_;
  uint64_t remaining_;
  HRESULT* failure_;
};

// The request's files; keeps why a source could not be opened or read.
// Each index is opened by one worker, and the failures are read after the
// workers ended.
class FileInput final : public package_format::PackInput {
 public:
  explicit FileInput(const std::vector<PackageItem>& files)
      : files_(files), failures_(files.size(), S_OK) {}

  size_t entry_count() const override { return files_.size(); }

  uint64_t expected_size(size_t index) const override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return ::GetFileAttributesExA(files_[index].source_path.c_str(), GetFileExInfoStandard, &data)
               ? static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow
               : 0;
  }

  std::unique_ptr<package_format::PackSource> Open(size_t index, PackageEntry* entry) override {
    const PackageItem& item = files_[index];
    HRESULT& failure = failures_[index];
    fw::UniqueHandle file = OpenForReading(item.source_path);
    FILETIME creation, access, write;
    LARGE_INTEGER size;
    if (!file || !::GetFileTime(file.get(), &creation, &access, &write) ||
        !::GetFileSizeEx(file.get(), &size)) {
      failure = HrFromLastError();
      return nullptr;
    }
    if (static_cast<uint64_t>(size.QuadPart) > std::numeric_limits<DWORD>::max()) {
      failure = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
      return nullptr;
    }
    entry->Name = package_format::EntryName(item.source_path, item.subdirectory);
    entry->Flags = item.install_flags;
    entry->CreationTime = FromFiletime(creation);
    entry->LastWriteTime = FromFiletime(write);
    entry->LastAccessTime = FromFiletime(access);
    return std::make_unique<FileSource>(std::move(file), item,
                                        static_cast<uint64_t>(size.QuadPart), &failure);
  }

  // S_OK unless source `index` failed.
  HRESULT failure(size_t index) const { return failures_[index]; }

 private:
  const std::vector<PackageItem>& files_;
  std::vector<HRESULT> failures_;
};

// The writing itself into the created, empty `output`.
WriteFailure WriteInto(HANDLE output, const PackageWriteRequest& request) {
  FileOutput file(output);
  FileInput input(request.files);
  package_format::PackOptions options;
  options.threads = request.threads;
  if (request.progress) {
    options.progress = [&request](size_t index) {
      request.progress(request.files[index], index, request.files.size());
    };
  }
  const package_format::PackResult result =
      package_format::PackEntries(request.manifest, &input, &file, options);
  if (result.status == PackageStatus::kOk) return WriteFailure();
  if (result.failed_entry != package_format::PackResult::kNoEntry &&
      FAILED(input.failure(result.failed_entry))) {
    return FailedWith(IDS_NOT_OPENED, input.failure(result.failed_entry));
  }
  return FormatFailure(result.status, file);
}

}  // namespace

HRESULT WritePackageFile(const PackageWriteRequest& request) {
  fw::UniqueHandle output(::CreateFileA(request.output_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
  WriteFailure failure;
  if (!output) {
    failure = FailedWith(IDS_OUTPUT_NOT_CREATED, HrFromLastError());
  } else if (::GetFileType(output.get()) != FILE_TYPE_DISK) {
    // A device name ("NUL.dpf", "COM1") would swallow the package.
    output.reset();
    failure = FailedWith(IDS_OUTPUT_NOT_CREATED, HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
  } else {
    failure = WriteInto(output.get(), request);
  }
  if (failure.message_id == 0) return S_OK;
  if (output) {
    output.reset();
    ::DeleteFileA(request.output_path.c_str());
  }
  if (request.error) request.error(failure.message_id);
  return failure.hr;
}

}  // namespace tarvik
