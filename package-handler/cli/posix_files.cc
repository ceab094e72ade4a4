/*
 * Wraps descriptors and the system calls on them so that callers need not deal with short
 * transfers, interrupted calls or cleanup. UniqueFd owns what OpenRegularFile and ReplaceFile
 * open, while ReadUpTo and ReadAt work on a descriptor that the caller keeps. Failures come back
 * as an invalid descriptor or false, with a text from ErrorText where errno explains them; ReadAt
 * gives no text.
 */
#include "package-handler/cli/posix_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvik {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// The caller has to close the result; ReplaceFile does so to see whether close fails.
int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string ErrorText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// The type is tested on the open descriptor and not on the path, so the file tested is the one
// that gets read.
UniqueFd OpenRegularFile(const std::string& path, struct stat* status, std::string* error) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat own;
  struct stat* const into = status ? status : &own;
  if (!file) {
    *error = ErrorText(path, errno);
  } else if (::fstat(file.get(), into) != 0) {
    *error = ErrorText(path, errno);
    // The text is made first, because closing the descriptor here may change errno.
    file = UniqueFd();
  } else if (!S_ISREG(into->st_mode)) {
    *error = path + ": not a regular file";
    file = UniqueFd();
  }
  return file;
}

bool ReadUpTo(int fd, size_t limit, std::string* text, std::string* error) {
  text->clear();
  char buffer[64 * 1024];
  // Reaching the limit is no error: with a limit of 10, files of 10 and of 12 bytes give the same
  // result.
  while (text->size() < limit) {
    const size_t wanted = std::min(sizeof(buffer), limit - text->size());
    const ssize_t got = ::read(fd, buffer, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = ErrorText("read", errno);
      return false;
    }
    if (got == 0) break;
    text->append(buffer, static_cast<size_t>(got));
  }
  return true;
}

bool ReadAt(int fd, uint64_t offset, void* out, size_t size) {
  auto* bytes = static_cast<char*>(out);
  while (size != 0) {
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // An end of file before size bytes is a failure too.
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

bool ReplaceFile(const std::string& path, const std::string& bytes, mode_t mode,
                 std::string* error) {
  std::string temporary = path + ".XXXXXX";
  UniqueFd out(::mkstemp(temporary.data()));
  if (!out) {
    *error = ErrorText(path, errno);
    return false;
  }
  bool ok = ::fchmod(out.get(), mode) == 0;
  for (size_t at = 0; ok && at < bytes.size();) {
    const ssize_t written = ::write(out.get(), bytes.data() + at, bytes.size() - at);
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    // A write of 0 bytes sets no errno, so one is supplied for the message.
    if (written == 0) errno = ENOSPC;
    if (ok) at += static_cast<size_t>(written);
  }
  // The order matters: the bytes are flushed and the descriptor closed before the rename, so path
  // does not name the new file until its content is written. release keeps the destructor from
  // closing it again.
  ok = ok && ::fsync(out.get()) == 0 && ::close(out.release()) == 0 &&
       ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    *error = ErrorText(path + " was not written", errno);
    ::unlink(temporary.c_str());
  }
  return ok;
}

bool MakeFolders(const std::string& path, std::string* error) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    *error = path + ": not a folder";
    return false;
  }
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), error)) return false;
  // Another process may have made the folder since the first stat, so EEXIST passes and the stat
  // below decides whether it is a folder.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = ErrorText(path, errno);
    return false;
  }
  if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    *error = path + ": not a folder";
    return false;
  }
  return true;
}

}  // namespace tarvik
