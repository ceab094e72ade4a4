#include "package-handler/package_file_writer.h"

#include <algorithm>
#include <limits>

#include "common/file_version.h"
#include "framework/unique_resource.h"
#include "package-handler/format/package_file.h"
#include "package-handler/package_file_io.h"
#include "resource_ids.h"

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

// The format's failures are the ids of their messages; a failed write keeps
// the system's reason.
WriteFailure FormatFailure(PackageStatus status, const FileOutput& output) {
  HRESULT hr = output.failure();
  if (SUCCEEDED(hr)) {
    hr = status == PackageStatus::kCannotOpen ? HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)
                                              : HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  return FailedWith(static_cast<UINT>(status), hr);
}

// Reads `source`, open on `item`, whole into `content` and describes it in
// `entry`. The version resource is looked for only in files that begin like
// an executable.
HRESULT ReadSource(HANDLE source, const PackageItem& item, PackageEntry* entry,
                   std::vector<uint8_t>* content) {
  FILETIME creation, access, write;
  LARGE_INTEGER size;
  if (!::GetFileTime(source, &creation, &access, &write) || !::GetFileSizeEx(source, &size)) {
    return HrFromLastError();
  }
  if (static_cast<uint64_t>(size.QuadPart) > std::numeric_limits<DWORD>::max()) {
    return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  const DWORD wanted = static_cast<DWORD>(size.QuadPart);
  content->resize(wanted);
  DWORD read = 0;
  if (wanted != 0 && !::ReadFile(source, content->data(), wanted, &read, nullptr)) {
    return HrFromLastError();
  }
  // A file cut while it was read is packed as far as it went.
  content->resize(read);
  *entry = PackageEntry();
  entry->Name = package_format::EntryName(item.source_path, item.subdirectory);
  entry->Flags = item.install_flags;
  entry->CreationTime = FromFiletime(creation);
  entry->LastWriteTime = FromFiletime(write);
  entry->LastAccessTime = FromFiletime(access);
  DWORD ms = 0, ls = 0;
  if (read >= 2 && (*content)[0] == 'M' && (*content)[1] == 'Z' &&
      common::GetFileFixedVersion(item.source_path, &ms, &ls)) {
    entry->FileVersionMS = ms;
    entry->FileVersionLS = ls;
  }
  return S_OK;
}

// The writing itself into the created, empty `output`.
WriteFailure WriteInto(HANDLE output, const PackageWriteRequest& request) {
  FileOutput file(output);
  package_format::PackageWriter writer(&file);
  PackageStatus status = writer.Begin(request.manifest, request.files.size());
  if (status != PackageStatus::kOk) return FormatFailure(status, file);
  std::vector<uint8_t> content;
  PackageEntry entry;
  for (size_t i = 0; i < request.files.size(); ++i) {
    const PackageItem& item = request.files[i];
    if (request.progress) request.progress(item, i, request.files.size());
    const fw::UniqueHandle source = OpenForReading(item.source_path);
    if (!source) return FailedWith(IDS_NOT_OPENED, HrFromLastError());
    const HRESULT hr = ReadSource(source.get(), item, &entry, &content);
    if (FAILED(hr)) return FailedWith(IDS_NOT_OPENED, hr);
    status = writer.AddEntry(entry, {content.data(), content.size()});
    if (status != PackageStatus::kOk) return FormatFailure(status, file);
  }
  status = writer.Finish();
  return status == PackageStatus::kOk ? WriteFailure() : FormatFailure(status, file);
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
