// The system's WinInet library, loaded by name at run time, fetching one URL
// at a time; and the process-wide instance that the transfer jobs share.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/unique_resource.h"

namespace wexlor {

// Sends of one request at most, credential retries included.
inline constexpr int kMaxSends = 10;
// Bytes allocated beyond what a chunk reads.
inline constexpr DWORD kChunkSlack = 10000;
// A chunk reads at least this much (less at the end of the response).
inline constexpr DWORD kMinimumRead = 256 * 1024;

// Closes a WinInet handle with the library's own InternetCloseHandle.
// NOTE: the library must still be loaded; a CWininetFetcher keeps it loaded
// for as long as its handles live.
struct InternetHandleTraits {
  static HINTERNET Invalid() { return nullptr; }
  static bool Valid(HINTERNET h) { return h != nullptr; }
  static void Close(HINTERNET h);
};
using UniqueInternetHandle = fw::UniqueResource<HINTERNET, InternetHandleTraits>;

// The library, loaded by name.
inline constexpr char kWininetLibraryName[] = "Wininet.DLL";

// What Open reports when the server asked for credentials and none that it
// accepted were given.
inline constexpr DWORD kCredentialsRefused = ERROR_INTERNET_LOGIN_FAILURE;

class CWininetFetcher {
 public:
  // With `allow_dialogs`, WinInet may ask the user for credentials when a
  // server wants them; without, such a request fails. A certificate that
  // does not check out fails the request either way: no dialog lets a user
  // accept it.
  explicit CWininetFetcher(bool allow_dialogs);
  ~CWininetFetcher();
  CWininetFetcher(const CWininetFetcher&) = delete;
  CWininetFetcher& operator=(const CWininetFetcher&) = delete;

  // The library loaded and all of its 13 entry points resolved.
  BOOL IsAvailable() const;
  // The system's settings send HTTP through a proxy, named or found by an
  // automatic configuration script; also when they cannot be read.
  bool UsesProxy() const;

  // Cracks `url` (http or https), connects or reuses the open connection
  // to the same host, port and scheme, and sends a GET with `headers` (CR
  // LF ended lines) added. FALSE when any step fails or the server still
  // asks for credentials after kMaxSends sends; open_error() then tells why.
  BOOL Open(const std::string& url, const std::string& headers = std::string());
  // Why the last Open failed: a WinInet or system error, kCredentialsRefused,
  // or ERROR_INTERNET_UNRECOGNIZED_SCHEME / ERROR_INTERNET_INVALID_URL for a
  // URL it would not crack. 0 after a successful Open.
  DWORD open_error() const { return open_error_; }

  // Reads what is available now, at least `at_least` bytes unless the
  // response ends first, into `chunk`; 0 at the end of the response. After
  // a read failure (read_failed() tells), what arrived before it, else 0.
  DWORD ReadChunk(std::vector<char>* chunk, DWORD at_least = kMinimumRead);

  bool new_connection() const { return new_connection_; }
  bool read_failed() const { return read_failed_; }
  // Of the open request: the numeric status.
  DWORD StatusCode() const;
  // The open reply's head, status line to blank line, as CR LF ended lines;
  // "" when there is none. Longer than `limit` only when the head is.
  std::string RawHead(size_t limit) const;

  // Held by whoever runs Open and the reads, one download at a time.
  std::mutex& download_lock() { return download_lock_; }

 private:
  struct EntryPoints;
  DWORD QueryNumber(DWORD info) const;
  // Sends the open request until the server takes it; sets open_error_.
  BOOL Send(const std::string& headers);
  // The cause of a certificate failure `error` of the open request.
  DWORD CertificateError(DWORD error);

  bool allow_dialogs_;
  // Declared before the handles, so that it is freed after them.
  fw::UniqueLibrary module_;
  std::unique_ptr<EntryPoints> api_;
  UniqueInternetHandle session_;
  UniqueInternetHandle connection_;
  UniqueInternetHandle request_;
  std::string host_;
  INTERNET_PORT port_ = INTERNET_DEFAULT_HTTP_PORT;
  bool secure_ = false;
  bool new_connection_ = true;
  bool read_failed_ = false;
  DWORD open_error_ = 0;
  std::mutex download_lock_;
};

// WinInet's dialog for `error` on `request` (InternetErrorDlg's arguments
// and answer), where it may ask the user for credentials.
using InternetDialog = std::function<DWORD(HWND owner, HINTERNET request, DWORD error, DWORD flags)>;
// Tests only: `dialog` answers in place of the real one while set; null
// restores it.
void SetInternetDialogForTesting(InternetDialog dialog);

// The shared instance (dialogs allowed), made on first use; null when WinInet
// is not available. Holders keep it alive after a release.
std::shared_ptr<CWininetFetcher> GetSharedFetcher();
// Drops the shared instance; the next download makes a new one.
void ReleaseSharedFetcher();

// Whether WinInet can be loaded with every entry point.
bool WininetAvailable();
// Whether WinInet is available and sends HTTP through a proxy.
bool SystemUsesProxy();
// Tests only: WinInet counts as unavailable while set.
void SetWininetUnavailableForTesting(bool unavailable);

}  // namespace wexlor
