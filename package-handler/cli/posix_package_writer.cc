/*
 * Writes a package to a temporary file and renames it into place. WritePosixPackage owns that
 * file, and WriteInto hands PackEntries an FdInput, which opens sources by index as FdSource
 * objects, and an FdOutput, which takes bytes at given offsets. Errors travel beside the packer's
 * status: FdOutput keeps an errno and FdInput one text per source, from which WriteInto picks the
 * message. The rename comes last, after flush and close have succeeded.
 */
#include "package-handler/cli/posix_package_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "package-handler/cli/posix_files.h"
#include "package-handler/format/package_file.h"
#include "package-handler/format/parallel_packer.h"
#include "package-handler/packing/pe_version.h"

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
  // The descriptor is borrowed; WritePosixPackage closes it.
  explicit FdOutput(int fd) : fd_(fd) {}

  // pwrite takes the offset with each call and leaves the file position alone, so blocks need not
  // arrive in file order. The loop goes on after a short write until the whole span is out.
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

// A recorded errno goes first, since the status alone cannot say what the system reported.
// kCannotOpen can be read as a long name here because WriteInto has already dealt with sources
// that left a text of their own.
std::string FormatFailure(PackageStatus status, const FdOutput& output, const std::string& what) {
  if (output.error() != 0) return ErrorText(what, output.error());
  if (status == PackageStatus::kCannotOpen) return what + ": an entry name is too long";
  return what + ": the package exceeds the format's limits";
}

// One source file, read up to the size it had when opened (a file cut
// while it is read is packed as far as it went).
class FdSource final : public package_format::PackSource {
 public:
  // failure points at this source's slot in FdInput, which therefore has to outlive the source.
  FdSource(UniqueFd file, uint64_t size, std::string native, std::string* failure)
      : file_(std::move(file)), remaining_(size), native_(std::move(native)), failure_(failure) {}

  bool Read(uint8_t* out, size_t size, size_t* got) override {
    // The minimum is taken in 64 bits, so the cast loses nothing: a size of 65536 with 1000 bytes
    // remaining asks for 1000. Bytes added to the file after it was opened are left out, and once
    // nothing remains got becomes 0 without a call.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, remaining_));
    ssize_t read = 0;
    do {
      read = wanted == 0 ? 0 : ::read(file_.get(), out, wanted);
    } while (read < 0 && errno == EINTR);
    if (read < 0) {
      *failure_ = ErrorText(native_, errno);
      return false;
    }
    remaining_ -= static_cast<uint64_t>(read);
    *got = static_cast<size_t>(read);
    return true;
  }

  // The version resource is looked for only in files that begin like an
  // executable.
  void Describe(ByteSpan head, PackageEntry* entry) override {
    if (head.size < 2 || head.data[0] != 'M' || head.data[1] != 'Z') return;
    const int fd = file_.get();
    // ReadAt reads by offset and does not move the position that Read depends on, so looking for
    // the version skips none of the file's content.
    ReadPeFileVersion(
        [fd](uint64_t offset, void* out, size_t size) { return ReadAt(fd, offset, out, size); },
        &entry->FileVersionMS, &entry->FileVersionLS);
  }

 private:
  UniqueFd file_;
  uint64_t remaining_;
  std::string native_;
  std::string* failure_;
};

// The request's files; keeps why a source could not be opened or read.
// Each index is opened by one worker, and the failures are read after the
// workers ended.
class FdInput final : public package_format::PackInput {
 public:
  // The vector of failures gets its full size here and never grows, so workers can fill different
  // slots without a lock and the pointers given to sources stay valid. files and request are held
  // by reference and have to outlive this object.
  FdInput(const PosixFileSystem& files, const PosixWriteRequest& request)
      : files_(files), items_(request.files), request_(request), failures_(request.files.size()) {}

  size_t entry_count() const override { return items_.size(); }

  // Reports no error: a source that cannot be resolved or is no regular file counts as 0 bytes,
  // and Open later says why.
  uint64_t expected_size(size_t index) const override {
    std::string native, error;
    struct stat status;
    return files_.NativePath(items_[index].source_path, &native, &error) &&
                   ::stat(native.c_str(), &status) == 0 && S_ISREG(status.st_mode)
               ? static_cast<uint64_t>(status.st_size)
               : 0;
  }

  // Null means failure, with the reason in the slot of index. The entry is filled only after the
  // checks have passed.
  std::unique_ptr<package_format::PackSource> Open(size_t index, PackageEntry* entry) override {
    const PackageItem& item = items_[index];
    std::string& failure = failures_[index];
    std::string native;
    if (!files_.NativePath(item.source_path, &native, &failure)) return nullptr;
    struct stat status;
    UniqueFd file = OpenRegularFile(native, &status, &failure);
    if (!file) return nullptr;
    // A file of 4294967295 bytes still passes; one byte more is refused.
    if (static_cast<uint64_t>(status.st_size) > std::numeric_limits<uint32_t>::max()) {
      failure = native + ": too large for a package";
      return nullptr;
    }
    entry->Name = package_format::EntryName(item.source_path, item.subdirectory);
    entry->Flags = item.install_flags;
    entry->LastWriteTime = FiletimeFromTimespec(status.st_mtim);
    entry->CreationTime = entry->LastWriteTime;
    entry->LastAccessTime = FiletimeFromTimespec(status.st_atim);
    if (request_.reproducible) {
      // The last-write time has to be settled before it is copied to the other two. Without a
      // fixed time the file's own value stays and is copied.
      if (request_.fixed_time) entry->LastWriteTime = request_.fixed_time;
      entry->CreationTime = entry->LastAccessTime = entry->LastWriteTime;
    }
    return std::make_unique<FdSource>(std::move(file), static_cast<uint64_t>(status.st_size),
                                      std::move(native), &failure);
  }

  // "" unless source `index` failed.
  const std::string& failure(size_t index) const { return failures_[index]; }

 private:
  const PosixFileSystem& files_;
  const std::vector<PackageItem>& items_;
  const PosixWriteRequest& request_;
  std::vector<std::string> failures_;
};

bool WriteInto(int fd, const PosixFileSystem& files, const PosixWriteRequest& request,
               std::string* error) {
  // Tested before anything is packed, so an overlong manifest costs no work.
  if (request.manifest.size() > package_format::kMaxManifestSize) {
    *error = "the manifest is longer than the format allows";
    return false;
  }
  FdOutput output(fd);
  FdInput input(files, request);
  package_format::PackOptions options;
  options.threads = request.threads;
  if (request.progress) {
    // The packer passes an index alone; the count is added here. request is captured by reference,
    // which holds because the callback is needed only during PackEntries.
    options.progress = [&request](size_t index) { request.progress(index, request.files.size()); };
  }
  const package_format::PackResult result =
      package_format::PackEntries(request.manifest, &input, &output, options);
  if (result.status != PackageStatus::kOk) {
    // kNoEntry has to be ruled out first, as failure() uses the value as an index. An entry can
    // also fail without a text, when the cause is not its source; FormatFailure then explains the
    // status.
    const bool source_failed = result.failed_entry != package_format::PackResult::kNoEntry &&
                               !input.failure(result.failed_entry).empty();
    *error = source_failed ? input.failure(result.failed_entry)
                           : FormatFailure(result.status, output, request.output_path);
    return false;
  }
  if (::fsync(fd) != 0) {
    *error = ErrorText(request.output_path, errno);
    return false;
  }
  return true;
}

}  // namespace

// One second and 500 ns after 1970 gives 11644473601 * 10000000 + 5 = 116444736010000005; what is
// left below 100 ns is dropped. A time before 1970 works as well: -1 wraps in the cast, and the
// sum wraps back to 11644473599.
uint64_t FiletimeFromTimespec(const struct timespec& time) {
  return (static_cast<uint64_t>(time.tv_sec) + kEpochDifference) * 10000000ULL +
         static_cast<uint64_t>(time.tv_nsec) / 100;
}

bool WritePosixPackage(const PosixFileSystem& files, const PosixWriteRequest& request,
                       std::string* error) {
  // Being in the same folder as the target lets rename replace it in one step; mkstemp fills in
  // the X's in place.
  std::string temporary = request.output_path + ".XXXXXX";
  UniqueFd output(::mkstemp(temporary.data()));
  if (!output) {
    *error = ErrorText(request.output_path, errno);
    return false;
  }
  // mkstemp makes the file private; a package is as readable as any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // umask can be read only by setting it, hence the two calls above. It belongs to the whole
  // process, so this is done before packing starts. A mask of 022 gives mode 0644.
  bool ok = ::fchmod(output.get(), 0666 & ~mask) == 0;
  if (!ok) *error = ErrorText(request.output_path, errno);
  ok = ok && WriteInto(output.get(), files, request, error);
  // Closed by hand because close can still report a failed write. After an earlier failure the
  // destructor closes the descriptor.
  if (ok && ::close(output.release()) != 0) {
    *error = ErrorText(request.output_path, errno);
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), request.output_path.c_str()) != 0) {
    *error = ErrorText(request.output_path, errno);
    ok = false;
  }
  // Each failing step has already put its text in error, so errno no longer matters here.
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace tarvik
