// Small POSIX file helpers of the command line: owned descriptors, reading
// regular files and errno texts.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvik {

// A file descriptor closed when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// `what` followed by ": " and the text of errno `error`.
std::string ErrorText(const std::string& what, int error);

// Opens `path` for reading when it is a regular file (never blocking on a
// pipe or device); `status` (when not null) receives its status. Invalid,
// with `error` set, otherwise.
UniqueFd OpenRegularFile(const std::string& path, struct stat* status, std::string* error);

// Reads up to `limit` bytes of `fd` into `text`; false, with `error` set,
// when a read fails.
bool ReadUpTo(int fd, size_t limit, std::string* text, std::string* error);

// Reads exactly `size` bytes of `fd` at `offset`; false when it cannot.
bool ReadAt(int fd, uint64_t offset, void* out, size_t size);

// Replaces the file at `path` by one holding `bytes` with permissions
// `mode`: written beside it, flushed, then moved over it, so a failure
// leaves the old file. False, with `error` set, on failure.
bool ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode,
                 std::string* error);

// Creates the folder `path` and any missing folders above it (mode 0755);
// true when it is a folder afterwards, false, with `error` set, otherwise.
bool MakeFolders(const std::string& path, std::string* error);

}  // namespace tarvik
