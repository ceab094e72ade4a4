#include "package-handler/cli/posix_package_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "package-handler/cli/posix_files.h"
#include "package-handler/format/package_file.h"

namespace tarvik {
namespace {

using package_format::ByteSpan;
using package_format::PackageEntry;
using package_format::PackageStatus;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 11644473600ULL;

// Positional writes into `fd`, keeping the first failure's errno.
class FdOutput final : public package_format::PackageOutput {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}

  bool Write(uint64_t offset, ByteSpan bytes) override {
    while (bytes.size != 0) {
      const ssize_t written =
          ::pwrite(fd_, bytes.data, bytes.size, static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        if (error_ == 0) error_ = written < 0 ? errno : ENOSPC;
        return false;
      }
      bytes.data += written;
      bytes.size -= static_cast<size_t>(written);
      offset += static_cast<uint64_t>(written);
    }
    return true;
  }

  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

std::string FormatFailure(PackageStatus status, const FdOutput& output, const std::string& what) {
  if (output.error() != 0) return ErrorText(what, output.error());
  if (status == PackageStatus::kCannotOpen) return what + ": an entry name is too long";
  return what + ": the package exceeds the format's limits";
}

// Reads the source of `item` whole into `content` and describes it in `entry`.
bool ReadSource(const PosixFileSystem& files, const PackageItem& item, PackageEntry* entry,
                std::string* content, std::string* error) {
  std::string native;
  if (!files.NativePath(item.source_path, &native, error)) return false;
  struct stat status;
  const UniqueFd source = OpenRegularFile(native, &status, error);
  if (!source) return false;
  if (static_cast<uint64_t>(status.st_size) > std::numeric_limits<uint32_t>::max()) {
    *error = native + ": too large for a package";
    return false;
  }
  content->reserve(static_cast<size_t>(status.st_size));
  // A file cut while it was read is packed as far as it went.
  if (!ReadUpTo(source.get(), static_cast<size_t>(status.st_size), content, error)) {
    *error = native + ": " + *error;
    return false;
  }
  *entry = PackageEntry();
  entry->Name = package_format::EntryName(item.source_path, item.subdirectory);
  entry->Flags = item.install_flags;
  entry->LastWriteTime = FiletimeFromTimespec(status.st_mtim);
  entry->CreationTime = entry->LastWriteTime;
  entry->LastAccessTime = FiletimeFromTimespec(status.st_atim);
  return true;
}

bool WriteInto(int fd, const PosixFileSystem& files, const PosixWriteRequest& request,
               std::string* error) {
  FdOutput output(fd);
  package_format::PackageWriter writer(&output);
  PackageStatus status = writer.Begin(request.manifest, request.files.size());
  if (status != PackageStatus::kOk) {
    *error = request.manifest.size() > package_format::kMaxManifestSize
                 ? "the manifest is longer than the format allows"
                 : FormatFailure(status, output, request.output_path);
    return false;
  }
  std::string content;
  PackageEntry entry;
  for (size_t i = 0; i < request.files.size(); ++i) {
    if (request.progress) request.progress(i, request.files.size());
    if (!ReadSource(files, request.files[i], &entry, &content, error)) return false;
    status = writer.AddEntry(
        entry, {reinterpret_cast<const uint8_t*>(content.data()), content.size()});
    if (status != PackageStatus::kOk) {
      *error = FormatFailure(status, output, request.output_path);
      return false;
    }
  }
  status = writer.Finish();
  if (status != PackageStatus::kOk) {
    *error = FormatFailure(status, output, request.output_path);
    return false;
  }
  if (::fsync(fd) != 0) {
    *error = ErrorText(request.output_path, errno);
    return false;
  }
  return true;
}

}  // namespace

uint64_t FiletimeFromTimespec(const struct timespec& time) {
  return (static_cast<uint64_t>(time.tv_sec) + kEpochDifference) * 10000000ULL +
         static_cast<uint64_t>(time.tv_nsec) / 100;
}

bool WritePosixPackage(const PosixFileSystem& files, const PosixWriteRequest& request,
                       std::string* error) {
  std::string temporary = request.output_path + ".XXXXXX";
  UniqueFd output(::mkstemp(temporary.data()));
  if (!output) {
    *error = ErrorText(request.output_path, errno);
    return false;
  }
  // mkstemp makes the file private; a package is as readable as any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(output.get(), 0666 & ~mask) == 0;
  if (!ok) *error = ErrorText(request.output_path, errno);
  ok = ok && WriteInto(output.get(), files, request, error);
  if (ok && ::close(output.release()) != 0) {
    *error = ErrorText(request.output_path, errno);
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), request.output_path.c_str()) != 0) {
    *error = ErrorText(request.output_path, errno);
    ok = false;
  }
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace tarvik
