#include "transfer/wininet_fetcher.h"

#include <algorithm>
#include <atomic>

#include "framework/library.h"

namespace wexlor {
namespace {

std::atomic<bool> g_unavailable_for_testing{false};
std::mutex g_shared_lock;
std::shared_ptr<CWininetFetcher> g_shared;

constexpr DWORD kErrorDialogFlags =
    FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;

}  // namespace

#define WEXLOR_WININET_ENTRY_POINTS(X)                                                                          \
  X(InternetOpenA) X(InternetConnectA) X(InternetCloseHandle) X(InternetCrackUrlA) X(InternetCanonicalizeUrlA) \
  X(InternetErrorDlg) X(InternetReadFile) X(InternetQueryDataAvailable) X(InternetQueryOptionA)                \
  X(InternetSetOptionA) X(HttpOpenRequestA) X(HttpQueryInfoA) X(HttpSendRequestA)

struct CWininetFetcher::EntryPoints {
#define WEXLOR_DECLARE(name) decltype(&::name) name = nullptr;
  WEXLOR_WININET_ENTRY_POINTS(WEXLOR_DECLARE)
#undef WEXLOR_DECLARE
  bool complete = false;
};

CWininetFetcher::CWininetFetcher(bool allow_dialogs)
    : allow_dialogs_(allow_dialogs), module_(fw::LoadCodeLibrary("Wininet.DLL")), api_(new EntryPoints) {
  if (!module_) return;
  bool all = true;
#define WEXLOR_RESOLVE(name)                                                                          \
  api_->name = fw::FindExport<decltype(&::name)>(module_.get(), #name);                              \
  all = all && api_->name;
  WEXLOR_WININET_ENTRY_POINTS(WEXLOR_RESOLVE)
#undef WEXLOR_RESOLVE
  api_->complete = all;
}

CWininetFetcher::~CWininetFetcher() {
  if (!api_->complete) return;
  CloseHandleOf(&request_);
  CloseHandleOf(&connection_);
  CloseHandleOf(&session_);
}

BOOL CWininetFetcher::IsAvailable() const { return api_->complete ? TRUE : FALSE; }

void CWininetFetcher::CloseHandleOf(HINTERNET* handle) {
  if (*handle) api_->InternetCloseHandle(*handle);
  *handle = nullptr;
}

BOOL CWininetFetcher::Open(const std::string& url, const std::string& headers) {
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
  if (url.size() >= sizeof path || !api_->InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return FALSE;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return FALSE;
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  const DWORD secure_flag = secure ? INTERNET_FLAG_SECURE : 0;

  if (connection_ && host_ == host && port_ == parts.nPort && secure_ == secure) {
    new_connection_ = false;
  } else {
    new_connection_ = true;
    CloseHandleOf(&request_);
    CloseHandleOf(&connection_);
    if (!session_) session_ = api_->InternetOpenA("VOXL", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session_) return FALSE;
    connection_ = api_->InternetConnectA(session_, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                                         secure_flag, 0);
    if (!connection_) return FALSE;
    host_ = host;
    port_ = parts.nPort;
    secure_ = secure;
  }

  CloseHandleOf(&request_);
  read_failed_ = false;
  request_ = api_->HttpOpenRequestA(connection_, "GET", path, "HTTP/1.0", nullptr, nullptr,
                                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                        INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE | secure_flag,
                                    0);
  if (!request_) return FALSE;
  for (int send = 0; send < kMaxSends; ++send) {
    if (!api_->HttpSendRequestA(request_, headers.empty() ? nullptr : headers.c_str(),
                                static_cast<DWORD>(headers.size()), nullptr, 0)) {
      if (::GetLastError() != ERROR_INTERNET_INVALID_CA || !allow_dialogs_) return FALSE;
      const DWORD answer = api_->InternetErrorDlg(::GetDesktopWindow(), request_, ERROR_INTERNET_INVALID_CA,
                                                  kErrorDialogFlags, nullptr);
      if (answer != ERROR_INTERNET_FORCE_RETRY && answer != ERROR_SUCCESS) return FALSE;
      continue;
    }
    const DWORD status = StatusCode();
    if (status != HTTP_STATUS_DENIED && status != HTTP_STATUS_PROXY_AUTH_REQ) return TRUE;
    if (!allow_dialogs_) return FALSE;
    if (api_->InternetErrorDlg(::GetDesktopWindow(), request_, ERROR_SUCCESS, kErrorDialogFlags, nullptr) !=
        ERROR_INTERNET_FORCE_RETRY) {
      return FALSE;
    }
  }
  return FALSE;
}

DWORD CWininetFetcher::ReadChunk(std::vector<char>* chunk, DWORD at_least) {
  chunk->clear();
  DWORD available = 0;
  if (!request_ || !api_->InternetQueryDataAvailable(request_, &available, 0, 0)) {
    read_failed_ = request_ != nullptr;
    return 0;
  }
  // WinInet tells only what it has buffered, often a few KiB; asking for
  // more waits on this worker thread and saves a chunk's round trip.
  const DWORD wanted = std::max(available, at_least);
  chunk->resize(wanted + kChunkSlack);
  DWORD read = 0;
  if (!api_->InternetReadFile(request_, chunk->data(), wanted, &read)) {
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
  if (!request_ || !api_->HttpQueryInfoA(request_, info | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr)) return 0;
  return value;
}

std::string CWininetFetcher::HeaderText(DWORD info) const {
  char text[1024];
  DWORD size = sizeof text;
  if (!request_ || !api_->HttpQueryInfoA(request_, info, text, &size, nullptr)) return {};
  return std::string(text, std::min<DWORD>(size, sizeof text));
}

std::string CWininetFetcher::RawHead(size_t limit) const {
  std::string head(limit + 1, '\0');
  DWORD size = static_cast<DWORD>(head.size());
  if (!request_) return {};
  if (!api_->HttpQueryInfoA(request_, HTTP_QUERY_RAW_HEADERS_CRLF, head.data(), &size, nullptr)) {
    // Too long for the buffer: what fits shows that it is.
    return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? head : std::string();
  }
  head.resize(std::min<size_t>(size, head.size()));
  return head;
}

DWORD CWininetFetcher::StatusCode() const { return QueryNumber(HTTP_QUERY_STATUS_CODE); }
DWORD CWininetFetcher::ContentLength() const { return QueryNumber(HTTP_QUERY_CONTENT_LENGTH); }

std::shared_ptr<CWininetFetcher> GetSharedFetcher() {
  if (g_unavailable_for_testing) return nullptr;
  std::lock_guard<std::mutex> hold(g_shared_lock);
  if (!g_shared) g_shared = std::make_shared<CWininetFetcher>(true);
  return g_shared->IsAvailable() ? g_shared : nullptr;
}

void ReleaseSharedFetcher() {
  std::lock_guard<std::mutex> hold(g_shared_lock);
  g_shared.reset();
}

bool WininetAvailable() { return !g_unavailable_for_testing && CWininetFetcher(false).IsAvailable(); }

void SetWininetUnavailableForTesting(bool unavailable) { g_unavailable_for_testing = unavailable; }

}  // namespace wexlor
