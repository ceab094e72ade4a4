#include "package-handler/package_file_writer.h"

#include <limits>

#include "common/file_version.h"
#include "framework/unique_resource.h"
#include "package-handler/format/package_file.h"
#include "package-handler/package_file_io.h"
#include "resource_ids.h"

namespace tarvik {
namespace {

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

// The format's failures are the ids of their messages.
WriteFailure FormatFailure(PackageStatus status) {
  const HRESULT hr = status == PackageStatus::kCannotOpen
                         ? HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)
                         : HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  return FailedWith(static_cast<UINT>(status), hr);
}

// Reads `source`, open on `item`, whole into `content` and describes it in
// `entry` (whose Name views `*name`). The version resource is looked for
// only in files that begin like an executable.
HRESULT ReadSource(HANDLE source, const PackageItem& item, std::string* name, PackageEntry* entry,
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
  *name = package_format::EntryName(item.source_path, item.subdirectory);
  *entry = PackageEntry();
  entry->Name = *name;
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
  std::vector<uint64_t> sizes;
  sizes.reserve(request.files.size());
  for (const PackageItem& item : request.files) {
    LARGE_INTEGER size = {};
    const fw::UniqueHandle source = OpenForReading(item.source_path);
    if (!source || !::GetFileSizeEx(source.get(), &size)) size.QuadPart = 0;
    sizes.push_back(static_cast<uint64_t>(size.QuadPart));
  }
  const uint64_t room = package_format::PackageSizeBound(request.manifest.size(), sizes);
  fw::UniqueHandle mapping(::CreateFileMappingA(output, nullptr, PAGE_READWRITE,
                                                static_cast<DWORD>(room >> 32),
                                                static_cast<DWORD>(room), nullptr));
  if (!mapping) return FailedWith(IDS_NO_VIEW, HrFromLastError());
  fw::UniqueMappedView view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return FailedWith(IDS_NO_VIEW, HrFromLastError());

  package_format::PackageWriter writer(static_cast<uint8_t*>(view.get()),
                                       static_cast<size_t>(room));
  PackageStatus status = writer.Begin(request.manifest, request.files.size());
  if (status != PackageStatus::kOk) return FormatFailure(status);
  std::vector<uint8_t> content;
  std::string name;
  PackageEntry entry;
  for (size_t i = 0; i < request.files.size(); ++i) {
    const PackageItem& item = request.files[i];
    if (request.progress) request.progress(item, i, request.files.size());
    const fw::UniqueHandle source = OpenForReading(item.source_path);
    if (!source) return FailedWith(IDS_NOT_OPENED, HrFromLastError());
    const HRESULT hr = ReadSource(source.get(), item, &name, &entry, &content);
    if (FAILED(hr)) return FailedWith(IDS_NOT_OPENED, hr);
    status = writer.AddEntry(entry, {content.data(), content.size()});
    if (status != PackageStatus::kOk) return FormatFailure(status);
  }
  const size_t length = writer.size();
  view.reset();
  mapping.reset();
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(length);
  if (!::SetFilePointerEx(output, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(output)) {
    return FailedWith(IDS_NO_VIEW, HrFromLastError());
  }
  return {};
}

}  // namespace

HRESULT WritePackageFile(const PackageWriteRequest& request) {
  fw::UniqueHandle output(::CreateFileA(request.output_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
  const WriteFailure failure = output ? WriteInto(output.get(), request)
                                      : FailedWith(IDS_OUTPUT_NOT_CREATED, HrFromLastError());
  if (failure.message_id == 0) return S_OK;
  if (output) {
    output.reset();
    ::DeleteFileA(request.output_path.c_str());
  }
  if (request.error) request.error(failure.message_id);
  return failure.hr;
}

}  // namespace tarvik
