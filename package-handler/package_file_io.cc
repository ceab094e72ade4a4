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

// Writes a package at offsets of the open `file`.
class FileOutput final : public package_format::PackageOutput {
 public:
  explicit FileOutput(HANDLE file) : file_(file) {}
  bool Write(uint64_t offset, ByteSpan bytes) override {
    while (bytes.size != 0) {
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size, 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(file_, bytes.data, piece, &written, &at) || written != piece) return false;
      bytes.data += piece;
      bytes.size -= piece;
      offset += piece;
    }
    return true;
  }

 private:
  HANDLE file_;
};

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
  FileOutput file_output(output);
  package_format::PackageWriter writer(&file_output);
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
  return writer.Finish() == PackageStatus::kOk ? 0 : IDS_NO_VIEW;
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
  reader_.Open(nullptr);
  source_.Reset(fw::UniqueHandle());
}

bool PackageFileReader::FileSource::Reset(fw::UniqueHandle file) {
  file_ = std::move(file);
  size_ = 0;
  return !file_ || FileSize(file_.get(), &size_);
}

bool PackageFileReader::FileSource::Read(uint64_t offset, void* out, size_t size) {
  uint8_t* into = static_cast<uint8_t*>(out);
  while (size != 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD read = 0;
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
    result.error = ERROR_HANDLE_DISK_FULL;
    return false;
  });
  if (status != PackageStatus::kOk) {
    result.damaged = status != PackageStatus::kSinkFailed;
    return result;
  }
  if (!SetFileTimesFromEntry(destination, package->reader().entry(index))) {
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
