// The system's WinInet library, loaded by name at run time, fetching one URL
// at a time; and the process-wide instance that the transfer jobs share.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/unique_resource.h"

namespace wexlor {

// Sends of one request at most, credential and certificate retries included.
inline constexpr int kMaxSends = 10;
// Bytes allocated beyond what a chunk reads.
inline constexpr DWORD kChunkSlack = 10000;
// A chunk reads at least this much (less at the end of the response).
inline constexpr DWORD kMinimumRead = 256 * 1024;

class CWininetFetcher {
 public:
  // With `allow_dialogs`, WinInet may ask the user about certificates and
  // credentials; without, such a request fails.
  explicit CWininetFetcher(bool allow_dialogs);
  ~CWininetFetcher();
  CWininetFetcher(const CWininetFetcher&) = delete;
  CWininetFetcher& operator=(const CWininetFetcher&) = delete;

  // The library loaded and all of its 13 entry points resolved.
  BOOL IsAvailable() const;

  // Cracks `url` (http or https), connects or reuses the open connection
  // to the same host, port and scheme, and sends a GET with `headers` (CR
  // LF ended lines) added. FALSE when any step fails or the server still
  // asks for credentials after kMaxSends sends.
  BOOL Open(const std::string& url, const std::string& headers = std::string());

  // Reads what is available now, at least `at_least` bytes unless the
  // response ends first, into `chunk`; 0 at the end of the response. After
  // a read failure (read_failed() tells), what arrived before it, else 0.
  DWORD ReadChunk(std::vector<char>* chunk, DWORD at_least = kMinimumRead);

  bool new_connection() const { return new_connection_; }
  bool read_failed() const { return read_failed_; }
  // Of the open request: the numeric status, and Content-Length (0 when absent).
  DWORD StatusCode() const;
  DWORD ContentLength() const;
  // The text of one response header (an HTTP_QUERY_ value), "" when absent.
  std::string HeaderText(DWORD info) const;
  // The open reply's head, status line to blank line, as CR LF ended lines;
  // "" when there is none. Longer than `limit` only when the head is.
  std::string RawHead(size_t limit) const;

  // Held by whoever runs Open and the reads, one download at a time.
  std::mutex& download_lock() { return download_lock_; }

 private:
  struct EntryPoints;
  DWORD QueryNumber(DWORD info) const;
  void CloseHandleOf(HINTERNET* handle);

  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  HINTERNET request_ = nullptr;
  std::string host_;
  INTERNET_PORT port_ = INTERNET_DEFAULT_HTTP_PORT;
  bool secure_ = false;
  bool allow_dialogs_;
  bool new_connection_ = true;
  bool read_failed_ = false;
  fw::UniqueLibrary module_;
  std::unique_ptr<EntryPoints> api_;
  std::mutex download_lock_;
};

// The shared instance (dialogs allowed), made on first use; null when WinInet
// is not available. Holders keep it alive after a release.
std::shared_ptr<CWininetFetcher> GetSharedFetcher();
// Drops the shared instance; the next download makes a new one.
void ReleaseSharedFetcher();

// Whether WinInet can be loaded with every entry point.
bool WininetAvailable();
// Tests only: WinInet counts as unavailable while set.
void SetWininetUnavailableForTesting(bool unavailable);

}  // namespace wexlor
