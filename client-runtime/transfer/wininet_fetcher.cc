/*
 * Fetches URLs through WinInet, whose functions are looked up at run time and called through a
 * table of pointers. Open builds a chain of session, connection and request handles, keeping the
 * first two for the next URL where it can, and Send repeats the request while the server wants
 * credentials. ReadChunk and the header queries then work on the open request, so they need a
 * successful Open first. One fetcher serves one download at a time, guarded by its download lock,
 * while a separate lock guards the pointer to the shared instance.
 */
#include "client-runtime/transfer/wininet_fetcher.h"

#include <algorithm>
#include <atomic>

#include "framework/library.h"
#include "framework/test_seam.h"

namespace wexlor {
namespace {

// Atomic because it is read without g_shared_lock.
std::atomic<bool> g_unavailable_for_testing{false};
std::mutex g_shared_lock;
std::shared_ptr<CWininetFetcher> g_shared;
fw::TestSeam<InternetDialog> g_dialog_seam;

// The dialog is called with ERROR_SUCCESS, so it has to find the refusal in the reply's headers
// itself, which the filter flag makes it do.
constexpr DWORD kErrorDialogFlags =
    FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;

}  // namespace

void InternetHandleTraits::Close(HINTERNET h) {
  // Looked up each time: the library may have been loaded anew since.
  const auto close =
      fw::FindExport<decltype(&::InternetCloseHandle)>(::GetModuleHandleA(kWininetLibraryName), "InternetCloseHandle");
  if (close) close(h);
}

// The one list behind both the pointer declarations and the lookups, so a new entry point is added
// here only. Each name is also the export string that is searched for, so it must match the
// library's spelling, "A" suffix included.
#define WEXLOR_WININET_ENTRY_POINTS(X)                                                                          \
  X(InternetOpenA) X(InternetConnectA) X(InternetCloseHandle) X(InternetCrackUrlA) X(InternetCanonicalizeUrlA) \
  X(InternetErrorDlg) X(InternetReadFile) X(InternetQueryDataAvailable) X(InternetQueryOptionA)                \
  X(InternetSetOptionA) X(HttpOpenRequestA) X(HttpQueryInfoA) X(HttpSendRequestA)

struct CWininetFetcher::EntryPoints {
// decltype takes only the function's type from the header and calls nothing, so the table creates
// no link-time import.
#define WEXLOR_DECLARE(name) decltype(&::name) name = nullptr;
  WEXLOR_WININET_ENTRY_POINTS(WEXLOR_DECLARE)
#undef WEXLOR_DECLARE
  bool complete = false;
};

CWininetFetcher::CWininetFetcher(bool allow_dialogs)
    : allow_dialogs_(allow_dialogs), module_(fw::LoadCodeLibrary(kWininetLibraryName)), api_(new EntryPoints) {
  // The pointers stay null and complete stays false, which makes Open and UsesProxy return before
  // they call through the table.
  if (!module_) return;
  bool all = true;
#define WEXLOR_RESOLVE(name)                                                                          \
  api_->name = fw::FindExport<decltype(&::name)>(module_.get(), #name);                              \
  all = all && api_->name;
  WEXLOR_WININET_ENTRY_POINTS(WEXLOR_RESOLVE)
#undef WEXLOR_RESOLVE
  api_->complete = all;
}

// Defined here, where EntryPoints is a complete type, as the unique_ptr needs to delete it.
CWininetFetcher::~CWininetFetcher() = default;

BOOL CWininetFetcher::IsAvailable() const { return api_->complete ? TRUE : FALSE; }

bool CWininetFetcher::UsesProxy() const {
  if (!api_->complete) return false;
  // With no connection named, the query is about the default connection settings.
  INTERNET_PER_CONN_OPTIONA option{};
  option.dwOption = INTERNET_PER_CONN_FLAGS;
  INTERNET_PER_CONN_OPTION_LISTA list{};
  list.dwSize = sizeof list;
  list.dwOptionCount = 1;
  list.pOptions = &option;
  DWORD size = sizeof list;
  if (!api_->InternetQueryOptionA(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) return true;
  // A proxy found by discovery alone is not counted: where none is found,
  // WinInet too connects directly.
  return (option.Value.dwValue & (PROXY_TYPE_PROXY | PROXY_TYPE_AUTO_PROXY_URL)) != 0;
}

BOOL CWininetFetcher::Open(const std::string& url, const std::string& headers) {
  // Set first so that the early returns below report it; later failures overwrite it.
  open_error_ = ERROR_INTERNET_INVALID_URL;
  if (!api_->complete) return FALSE;
  char scheme[64] = {};
  char host[64] = {};
  char path[2048] = {};
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszScheme = scheme;
  parts.dwSchemeLength = sizeof scheme;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof path;
  // The length test keeps a URL, and with it its path, below the 2048 bytes of the path buffer. A
  // host name that does not fit its 64 bytes makes the cracking fail.
  if (url.size() >= sizeof path || !api_->InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return FALSE;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    open_error_ = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    return FALSE;
  }
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  const DWORD secure_flag = secure ? INTERNET_FLAG_SECURE : 0;

  // The scheme is compared as well as the port, since https may run on a port that was used for
  // http before.
  if (connection_ && host_ == host && port_ == parts.nPort && secure_ == secure) {
    new_connection_ = false;
  } else {
    new_connection_ = true;
    // The request belongs to the connection, so it is closed before it.
    request_.reset();
    connection_.reset();
    if (!session_) session_.reset(api_->InternetOpenA("VOXL", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session_) {
      open_error_ = ::GetLastError();
      return FALSE;
    }
    connection_.reset(api_->InternetConnectA(session_.get(), host, parts.nPort, nullptr, nullptr,
                                             INTERNET_SERVICE_HTTP, secure_flag, 0));
    if (!connection_) {
      open_error_ = ::GetLastError();
      return FALSE;
    }
    // Recorded only once the connection stands. After a failed connect the old values remain, but
    // the null connection_ keeps them from matching.
    host_ = host;
    port_ = parts.nPort;
    secure_ = secure;
  }

  // A reused connection still holds the last request, perhaps read only in part; it is closed
  // before the next one opens.
  request_.reset();
  read_failed_ = false;
  request_.reset(api_->HttpOpenRequestA(connection_.get(), "GET", path, "HTTP/1.0", nullptr, nullptr,
                                        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                            INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE |
                                            secure_flag,
                                        0));
  if (!request_) {
    open_error_ = ::GetLastError();
    return FALSE;
  }
  return Send(headers);
}

BOOL CWininetFetcher::Send(const std::string& headers) {
  for (int send = 0; send < kMaxSends; ++send) {
    // A certificate that does not check out (untrusted, another name, out
    // of date, revoked) ends the request here: no dialog offers to accept it.
    if (!api_->HttpSendRequestA(request_.get(), headers.empty() ? nullptr : headers.c_str(),
                                static_cast<DWORD>(headers.size()), nullptr, 0)) {
      // The error code is read before any further call can change it. CertificateError may close
      // the request.
      open_error_ = CertificateError(::GetLastError());
      return FALSE;
    }
    const DWORD status = StatusCode();
    // Any other status counts as success, 404 included, so the caller has to look at the status
    // itself.
    if (status != HTTP_STATUS_DENIED && status != HTTP_STATUS_PROXY_AUTH_REQ) {
      open_error_ = 0;
      return TRUE;
    }
    // Set on every refusal, so it also stands when the loop runs out after kMaxSends sends.
    open_error_ = kCredentialsRefused;
    if (!allow_dialogs_) return FALSE;
    // The dialog stores what the user enters on the request for the next send.
    const InternetDialog dialog = g_dialog_seam.Get();
    const DWORD answer = dialog ? dialog(::GetDesktopWindow(), request_.get(), ERROR_SUCCESS, kErrorDialogFlags)
                                : api_->InternetErrorDlg(::GetDesktopWindow(), request_.get(), ERROR_SUCCESS,
                                                         kErrorDialogFlags, nullptr);
    // Any other answer, such as a cancelled dialog, means there is nothing new to send.
    if (answer != ERROR_INTERNET_FORCE_RETRY) return FALSE;
  }
  return FALSE;
}

DWORD CWininetFetcher::CertificateError(DWORD error) {
  // NOTE: Wine reports a chain to an unknown CA as a failed revocation
  // check. Sent once more without that check, the request tells the cause;
  // it fails all the same.
  if (error != ERROR_INTERNET_SEC_CERT_REV_FAILED) return error;
  DWORD flags = 0;
  DWORD size = sizeof flags;
  if (!api_->InternetQueryOptionA(request_.get(), INTERNET_OPTION_SECURITY_FLAGS, &flags, &size)) return error;
  // Added to the flags just read, so that the request's other security settings stay as they are.
  flags |= SECURITY_FLAG_IGNORE_REVOCATION;
  if (!api_->InternetSetOptionA(request_.get(), INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags)) return error;
  const bool sent = api_->HttpSendRequestA(request_.get(), nullptr, 0, nullptr, 0);
  // Taken before the reset, because closing the handle may change the last error.
  const DWORD cause = ::GetLastError();
  // Closed even when the send worked, so that no reply obtained without the revocation check can
  // be read.
  request_.reset();
  // A send that works shows that only the revocation check stood in the way, so the first error
  // remains the answer.
  return sent ? error : cause;
}

DWORD CWininetFetcher::ReadChunk(std::vector<char>* chunk, DWORD at_least) {
  chunk->clear();
  DWORD available = 0;
  if (!request_ || !api_->InternetQueryDataAvailable(request_.get(), &available, 0, 0)) {
    // Without a request there is nothing to read, which counts as an end and not as a failure.
    read_failed_ = static_cast<bool>(request_);
    return 0;
  }
  // WinInet tells only what it has buffered, often a few KiB; asking for
  // more waits on this worker thread and saves a chunk's round trip.
  const DWORD wanted = std::max(available, at_least);
  chunk->resize(wanted + kChunkSlack);
  DWORD read = 0;
  if (!api_->InternetReadFile(request_.get(), chunk->data(), wanted, &read)) {
    read_failed_ = true;
    // What arrived before the failure still counts.
    read = std::min(read, wanted);
  }
  chunk->resize(read);
  return read;
}

DWORD CWininetFetcher::QueryNumber(DWORD info) const {
  DWORD value = 0;
  DWORD size = sizeof value;
  // The number flag makes WinInet write a DWORD instead of text. A missing request or header gives
  // 0, so 0 cannot be told from a header that says 0.
  if (!request_ || !api_->HttpQueryInfoA(request_.get(), info | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr)) {
    return 0;
  }
  return value;
}

std::string CWininetFetcher::RawHead(size_t limit) const {
  std::string head(limit + 1, '\0');
  DWORD size = static_cast<DWORD>(head.size());
  if (!request_) return {};
  if (!api_->HttpQueryInfoA(request_.get(), HTTP_QUERY_RAW_HEADERS_CRLF, head.data(), &size, nullptr)) {
    // Too long for the buffer: what fits shows that it is.
    return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? head : std::string();
  }
  head.resize(std::min<size_t>(size, head.size()));
  // Up to and including the blank line, whatever WinInet ends it with.
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) head += "\r\n";
  return head;
}

DWORD CWininetFetcher::StatusCode() const { return QueryNumber(HTTP_QUERY_STATUS_CODE); }

std::shared_ptr<CWininetFetcher> GetSharedFetcher() {
  if (g_unavailable_for_testing) return nullptr;
  std::lock_guard<std::mutex> hold(g_shared_lock);
  // An instance that failed to load is kept too, so later calls return null without another try
  // until ReleaseSharedFetcher drops it.
  if (!g_shared) g_shared = std::make_shared<CWininetFetcher>(true);
  return g_shared->IsAvailable() ? g_shared : nullptr;
}

void ReleaseSharedFetcher() {
  std::lock_guard<std::mutex> hold(g_shared_lock);
  // Gives up only this reference; a download that holds its own keeps the handles and the library
  // until it is done.
  g_shared.reset();
}

void SetInternetDialogForTesting(InternetDialog dialog) { g_dialog_seam.Set(std::move(dialog)); }

// The temporary fetcher loads the library, resolves the entry points and is gone at the end of the
// expression. The flag is tested first, so nothing is loaded while it is set.
bool WininetAvailable() { return !g_unavailable_for_testing && CWininetFetcher(false).IsAvailable(); }

bool SystemUsesProxy() { return !g_unavailable_for_testing && CWininetFetcher(false).UsesProxy(); }

// Leaves the shared instance in place, so clearing the flag brings the same one back.
void SetWininetUnavailableForTesting(bool unavailable) { g_unavailable_for_testing = unavailable; }

}  // namespace wexlor
