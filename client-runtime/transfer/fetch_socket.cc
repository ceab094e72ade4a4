#include "transfer/fetch_socket.h"

#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "framework/bstr.h"
#include "framework/message_box.h"
#include "framework/module.h"
#include "framework/strings.h"
#include "resources/resource_ids.h"
#include "transfer/resume_rules.h"
#include "transfer/url_rules.h"
#include "transfer/wininet_fetcher.h"

namespace wexlor {
namespace {

constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr char kContentLengthHeader[] = "\r\nContent-Length: ";
// The least time between two byte counts while a body arrives.
constexpr DWORD kBytesReportIntervalMs = 100;

// The decimal number after `name` in `headers`, 0 when absent; at most LONG_MAX.
long HeaderNumber(const std::string& headers, const char* name) {
  size_t at = headers.find(name);
  if (at == std::string::npos) return 0;
  at += std::strlen(name);
  while (at < headers.size() && (headers[at] == ' ' || headers[at] == '\t')) ++at;
  long value = 0;
  for (; at < headers.size() && headers[at] >= '0' && headers[at] <= '9'; ++at) {
    const int digit = headers[at] - '0';
    if (value > (LONG_MAX - digit) / 10) return LONG_MAX;
    value = value * 10 + digit;
  }
  return value;
}

// The status code of a response head's first line, 0 when it has none.
long StatusCodeOf(const std::string& headers) {
  const size_t space = headers.find(' ');
  if (space == std::string::npos || space > headers.find("\r\n")) return 0;
  long code = 0;
  for (size_t at = space + 1; at < headers.size() && at < space + 4 && headers[at] >= '0' && headers[at] <= '9'; ++at) {
    code = code * 10 + (headers[at] - '0');
  }
  return code;
}

// Counts past LONG_MAX stay there.
long SaturatingAdd(long count, size_t more) {
  return more > static_cast<size_t>(LONG_MAX - count) ? LONG_MAX : count + static_cast<long>(more);
}

// A path as the shell's file operation takes it: in a zero-filled buffer of
// MAX_PATH bytes, ended by two zero bytes. False when it does not fit or
// holds a wildcard, which would make the shell copy other files.
bool ToFileOperationList(const std::string& path, char (&list)[MAX_PATH]) {
  std::memset(list, 0, sizeof list);
  if (path.empty() || path.size() + 2 > sizeof list || path.find_first_of("*?") != std::string::npos) return false;
  std::memcpy(list, path.data(), path.size());
  return true;
}

// Cancelled workers that may still wait for a server; freed once they end.
// NOTE: never destroyed, so that no worker object goes at process exit
// while its thread still runs.
std::mutex g_retired_lock;
auto* const g_retired = new std::vector<std::unique_ptr<CWininetFetcherThread>>;

void RetireWorker(std::unique_ptr<CWininetFetcherThread> worker) {
  std::lock_guard<std::mutex> hold(g_retired_lock);
  g_retired->erase(
      std::remove_if(g_retired->begin(), g_retired->end(), [](const auto& w) { return w->Wait(0); }),
      g_retired->end());
  if (!worker->Wait(0)) g_retired->push_back(std::move(worker));
}

}  // namespace

bool AnsiLetterOrDigit(char c) { return ::IsCharAlphaNumericA(c) != FALSE; }

CFetchSocket::~CFetchSocket() { StopWininet(); }

BOOL CFetchSocket::Start() {
  const std::string url = url_;
  if (IsFileUrl(url)) {
    LocalCopy(url);
    return TRUE;
  }
  // Memory transfers stay on the socket, which fills body and headers,
  // unless they need TLS, which only WinInet speaks.
  if ((!target_path_.empty() || IsHttpsUrl(url)) && WininetAvailable()) {
    return StartWininet(encode_name_ ? EncodeLastSegment(url, AnsiLetterOrDigit) : url) ? TRUE : FALSE;
  }
  connected_ = false;
  if (!Create()) return FALSE;
  if (url.find('/') == std::string::npos || IsHttpsUrl(url)) return FALSE;
  // A line break would let the URL write request headers of its own.
  if (url.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return FALSE;
  if (!target_path_.empty()) ::DeleteFileA(target_path_.c_str());

  HttpUrlParts parts = SplitHTTPURL(url);
  if (encode_name_ && !parts.path.empty() && parts.path.back() != '/') {
    parts.path = EncodeLastSegment(parts.path, AnsiLetterOrDigit);
  }
  request_head_ = fw::FormatText("GET %s HTTP/1.0\r\nUser-Agent: VOXL\r\nHost: %s\r\n", parts.path.c_str(),
                                 parts.host.c_str());
  request_ = request_head_ + "\r\n";
  host_ = parts.host;
  port_ = parts.port;
  return Connect(host_, port_) == 0;
}

void CFetchSocket::Reset() {
  StopWininet();
  Close();
  CloseTarget();
  finished_ = false;
  header_complete_ = false;
  connected_ = false;
  header_text_.clear();
  request_.clear();
  url_.clear();
  body_.clear();
  body_bytes_ = 0;
  content_length_ = 0;
  bytes_written_ = 0;
  bytes_reported_ = false;
  write_error_ = 0;
  wininet_opened_ = false;
  wininet_status_ = 0;
  wininet_length_ = 0;
  wininet_read_failed_ = false;
  wininet_open_error_ = 0;
  host_.clear();
  port_ = 0;
  request_head_.clear();
  validator_.clear();
  resumes_ = 0;
  resume_from_ = 0;
  digest_wanted_ = true;
  digest_.Reset();
  sha256_.clear();
  status_reported_ = false;
}

bool CFetchSocket::StartWininet(const std::string& url) {
  if (!AttachToThread()) return false;
  if (!target_path_.empty()) ::DeleteFileA(target_path_.c_str());
  start_tick_ = ::GetTickCount();
  ++generation_;
  worker_ = std::make_unique<CWininetFetcherThread>(url, this, ::GetCurrentThreadId(), generation_);
  if (worker_->Start()) return true;
  worker_.reset();
  return false;
}

void CFetchSocket::StopWininet() {
  if (!worker_) return;
  worker_->Cancel();
  RetireWorker(std::move(worker_));
}

void CFetchSocket::OnNotify(WPARAM code) {
  if (!worker_ || code >> 1 != generation_) return;  // of a transfer that was reset
  if ((code & 1) == kWininetDone) {
    CompleteWininet();
    return;
  }
  body_bytes_ = static_cast<long>(bytes_written_);
  content_length_ = wininet_length_;
  ReportBytes();
}

void CFetchSocket::CompleteWininet() {
  // The worker has made its last change to the job and is ending.
  worker_->Wait(INFINITE);
  worker_.reset();
  const DWORD now = ::GetTickCount();
  CloseTarget();
  body_bytes_ = static_cast<long>(bytes_written_);
  content_length_ = wininet_length_;
  const std::string done = fw::LoadResourceString(IDS_DOWNLOAD_COMPLETE);
  ReportProgress(&done, body_bytes_, body_bytes_);
  const DWORD seconds = (now - start_tick_) / 1000;
  ReportProgress(nullptr, seconds ? static_cast<long>(bytes_written_ / seconds) : 0, 0, KELD_DOWNLOAD_BPS);
  if (!wininet_opened_) {
    const OpenFailure failure = DescribeOpenFailure(wininet_open_error_, url_);
    ReportStatus(failure.text, failure.code);
  } else if (wininet_status_ != 200) {
    ReportStatus(fw::FormatResourceString(IDS_HTTP_NOT_OK, {url_}), IDS_HTTP_NOT_OK);
  } else if (write_error_) {
    ReportStatus(fw::FormatResourceString(IDS_TARGET_NOT_WRITABLE, {target_path_}), static_cast<long>(write_error_));
  } else if (wininet_read_failed_ || body_bytes_ < content_length_) {
    ReportStatus(fw::FormatResourceString(IDS_DOWNLOAD_INCOMPLETE, {url_}), IDS_DOWNLOAD_INCOMPLETE);
  }
  MarkFinished();
}

CWininetFetcherThread::CWininetFetcherThread(const std::string& url, CFetchSocket* job, DWORD caller_thread,
                                             WPARAM generation)
    : url_(url), job_(job), caller_thread_(caller_thread), generation_(generation) {
  fw::Module::Lock();
}

CWininetFetcherThread::~CWininetFetcherThread() { fw::Module::Unlock(); }

void CWininetFetcherThread::Cancel() {
  std::lock_guard<std::mutex> hold(job_lock_);
  job_ = nullptr;
}

bool CWininetFetcherThread::WithJob(const std::function<void(CFetchSocket& job)>& action) {
  std::lock_guard<std::mutex> hold(job_lock_);
  if (!job_) return false;
  action(*job_);
  return true;
}

bool CWininetFetcherThread::InitInstance() {
  Fetch();
  WithJob([this](CFetchSocket& job) { job.Notify(generation_ << 1 | CFetchSocket::kWininetDone); });
  ::PostThreadMessageA(caller_thread_, kWininetChunkMessage, 0, 0);
  return false;
}

void CWininetFetcherThread::Fetch() {
  const std::shared_ptr<CWininetFetcher> shared = GetSharedFetcher();
  if (!shared) return;
  CWininetFetcher* fetcher = shared.get();
  std::unique_lock<std::mutex> hold(shared->download_lock(), std::try_to_lock);
  std::unique_ptr<CWininetFetcher> own;
  if (!hold.owns_lock()) {
    own = std::make_unique<CWininetFetcher>(true);
    fetcher = own.get();
  }
  if (!fetcher->Open(url_)) {
    WithJob([&](CFetchSocket& job) { job.wininet_open_error_ = fetcher->open_error(); });
    return;
  }
  const DWORD status = fetcher->StatusCode();
  long length = SaturatingAdd(0, fetcher->ContentLength());
  const std::string head = fetcher->ResponseHead(kHeaderTextLimit);
  if (!WithJob([&](CFetchSocket& job) {
        job.header_text_ = head;
        job.connected_ = true;
        job.wininet_status_ = status;
        job.wininet_length_ = length;
        job.wininet_opened_ = true;
      })) {
    return;
  }
  const auto validator_of_reply = [fetcher] {
    return fetcher->StatusCode() == 200
               ? ResumeValidator(fetcher->HeaderText(HTTP_QUERY_ETAG), fetcher->HeaderText(HTTP_QUERY_LAST_MODIFIED))
               : std::string();
  };
  std::string validator = validator_of_reply();
  long received = 0;
  for (int resumes = 0;; ++resumes) {
    if (!ReadBody(fetcher, &received)) return;
    const bool cut = fetcher->read_failed() || received < length;
    if (!cut || validator.empty() || received == 0 || resumes == kMaxResumes) return;
    if (!fetcher->Open(url_, ResumeHeaders(received, validator))) return;
    switch (ClassifyResumeReply(static_cast<long>(fetcher->StatusCode()), fetcher->HeaderText(HTTP_QUERY_CONTENT_RANGE),
                                fetcher->HeaderText(HTTP_QUERY_ETAG), fetcher->HeaderText(HTTP_QUERY_LAST_MODIFIED),
                                validator, received)) {
      case ResumeReply::kAppend:
        length = SaturatingAdd(received, fetcher->ContentLength());
        if (!WithJob([&](CFetchSocket& job) { job.wininet_length_ = length; })) return;
        break;
      case ResumeReply::kRestart: {
        received = 0;
        length = SaturatingAdd(0, fetcher->ContentLength());
        validator = validator_of_reply();
        bool emptied = false;
        if (!WithJob([&](CFetchSocket& job) {
              emptied = job.RestartBody();
              job.wininet_length_ = length;
            }) ||
            !emptied) {
          return;
        }
        break;
      }
      case ResumeReply::kFail:
        return;
    }
    WithJob([&](CFetchSocket& job) { job.resumes_ = resumes + 1; });
  }
}

bool CWininetFetcherThread::ReadBody(CWininetFetcher* fetcher, long* received) {
  std::vector<char> chunk;
  for (;;) {
    const DWORD read = fetcher->ReadChunk(&chunk);
    bool written = false;
    // An empty chunk too, which makes the file of an empty body.
    const bool running = WithJob([&](CFetchSocket& job) {
      written = job.WriteChunk(chunk.data(), read) == read;
      job.wininet_read_failed_ = fetcher->read_failed();
      job.Notify(generation_ << 1 | CFetchSocket::kWininetChunk);
    });
    ::PostThreadMessageA(caller_thread_, kWininetChunkMessage, 0, 0);
    *received = SaturatingAdd(*received, read);
    if (!running || !written) return false;
    if (read == 0) return true;
  }
}

unsigned CFetchSocket::WriteChunk(const void* data, unsigned length) {
  if (target_path_.empty()) {
    body_.append(static_cast<const char*>(data), length);
    if (digest_wanted_) digest_.Update(data, length);
    bytes_written_ += length;
    return length;
  }
  if (!file_) {
    file_.reset(::CreateFileA(target_path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) {
      write_error_ = ::GetLastError();
      return 0;
    }
  }
  DWORD written = 0;
  if (!::WriteFile(file_.get(), data, length, &written, nullptr)) {
    write_error_ = ::GetLastError();
  } else if (written < length) {
    write_error_ = ERROR_HANDLE_DISK_FULL;
  }
  if (digest_wanted_) digest_.Update(data, written);
  bytes_written_ += written;
  return written;
}

bool CFetchSocket::RestartBody() {
  body_.clear();
  digest_.Reset();
  body_bytes_ = 0;
  bytes_written_ = 0;
  if (file_ && (::SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
                !::SetEndOfFile(file_.get()))) {
    write_error_ = ::GetLastError();
    return false;
  }
  return true;
}

void CFetchSocket::OnConnect(int error) {
  if (error) {
    connected_ = false;
    Fail(fw::LoadResourceString(IDS_CONNECT_FAILED), error);
    return;
  }
  connected_ = true;
  if (Send(request_.data(), static_cast<int>(request_.size())) == SOCKET_ERROR) {
    Fail(fw::LoadResourceString(IDS_CONNECT_FAILED), ::WSAGetLastError());
  }
}

void CFetchSocket::OnReceive(int) { ReceiveAvailable(); }

void CFetchSocket::OnClose(int error) {
  // Data may still wait in the socket when the close is reported.
  const int resumes = resumes_;
  while (ReceiveAvailable()) {
  }
  // Unless the last bytes ended the transfer or resumed it on a new socket.
  if (!finished_ && resumes == resumes_) Complete(error);
}

bool CFetchSocket::ReceiveAvailable() {
  if (finished_ || !is_open()) return false;
  receive_buffer_.resize(kReceiveChunk);
  const int received = Receive(receive_buffer_.data(), kReceiveChunk);
  if (received == SOCKET_ERROR) {
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK || Resume(error)) return false;
    fw::ShowMessageBox(nullptr, "Error occurred", "Corvane Deployment", MB_OK);
    Fail(fw::LoadResourceString(IDS_CONNECT_FAILED), error);
    return false;
  }
  if (received == 0) {
    Complete(0);
    return false;
  }
  TakeBytes(receive_buffer_.data(), static_cast<size_t>(received));
  return !finished_;
}

void CFetchSocket::TakeBytes(const char* data, size_t length) {
  size_t body_start = 0;
  if (!header_complete_) {
    TakeHeaders(data, length, &body_start);
    if (finished_) return;
  }
  body_bytes_ = SaturatingAdd(body_bytes_, length - body_start);
  ReportBytes();
  if (length > body_start) WriteBody(data + body_start, length - body_start);
}

void CFetchSocket::TakeHeaders(const char* data, size_t length, size_t* body_start) {
  const size_t gathered = header_text_.size();
  header_text_.append(data, length);
  // The blank line may straddle two receives.
  const size_t end = header_text_.find(kHeaderEnd, gathered >= 3 ? gathered - 3 : 0);
  const size_t header_length = end == std::string::npos ? header_text_.size() : end + 4;
  if (header_length > kHeaderTextLimit) {
    Fail(fw::FormatResourceString(IDS_HTTP_NOT_OK, {url_}), IDS_HTTP_NOT_OK);
    return;
  }
  if (end == std::string::npos) {
    *body_start = length;
    return;
  }
  header_text_.resize(header_length);
  *body_start = header_length - gathered;
  header_complete_ = true;
  if (resume_from_ > 0 && !TakeResumeHeaders()) return;
  if (resume_from_ == 0) TakeFirstHeaders();
}

void CFetchSocket::TakeFirstHeaders() {
  start_tick_ = ::GetTickCount();
  bytes_written_ = 0;
  const bool ok = StatusCodeOf(header_text_) == 200;
  if (!ok) {
    ReportStatus(fw::FormatResourceString(IDS_HTTP_NOT_OK, {url_}), IDS_HTTP_NOT_OK);
  }
  validator_ = ok ? ResumeValidator(HeaderValue(header_text_, "ETag"), HeaderValue(header_text_, "Last-Modified")) : "";
  if (header_text_.find(kContentLengthHeader) != std::string::npos) {
    content_length_ = HeaderNumber(header_text_, kContentLengthHeader);
    body_bytes_ = 0;
  }
  ReportProgress(nullptr, body_bytes_, content_length_);
}

bool CFetchSocket::TakeResumeHeaders() {
  switch (ClassifyResumeReply(StatusCodeOf(header_text_), HeaderValue(header_text_, "Content-Range"),
                              HeaderValue(header_text_, "ETag"), HeaderValue(header_text_, "Last-Modified"),
                              validator_, resume_from_)) {
    case ResumeReply::kAppend:
      if (header_text_.find(kContentLengthHeader) != std::string::npos) {
        content_length_ = SaturatingAdd(resume_from_, HeaderNumber(header_text_, kContentLengthHeader));
      }
      ReportProgress(nullptr, body_bytes_, content_length_);
      return true;
    case ResumeReply::kRestart:
      if (!RestartBody()) {
        const DWORD error = write_error_;
        Fail(fw::FormatResourceString(IDS_TARGET_NOT_WRITABLE, {target_path_}), static_cast<long>(error));
        return false;
      }
      resume_from_ = 0;
      return true;
    case ResumeReply::kFail:
      break;
  }
  Fail(fw::FormatResourceString(IDS_DOWNLOAD_INCOMPLETE, {url_}), IDS_DOWNLOAD_INCOMPLETE);
  return false;
}

void CFetchSocket::WriteBody(const char* data, size_t length) {
  if (target_path_.empty()) {
    body_.append(data, length);
    if (digest_wanted_) digest_.Update(data, length);
    return;
  }
  if (WriteChunk(data, static_cast<unsigned>(length)) < length) {
    const DWORD error = write_error_;
    Fail(fw::FormatResourceString(IDS_TARGET_NOT_WRITABLE, {target_path_}), static_cast<long>(error));
  }
}

bool CFetchSocket::Resume(int error) {
  const bool cut = error != 0 || body_bytes_ < content_length_;
  if (!cut || !header_complete_ || validator_.empty() || body_bytes_ == 0 || resumes_ >= kMaxResumes ||
      status_reported_) {
    return false;
  }
  ++resumes_;
  resume_from_ = body_bytes_;
  header_text_.clear();
  header_complete_ = false;
  request_ = request_head_ + ResumeHeaders(resume_from_, validator_) + "\r\n";
  return Create() && Connect(host_, port_) == 0;
}

void CFetchSocket::Complete(int error) {
  if (Resume(error)) return;
  const DWORD now = ::GetTickCount();
  CloseTarget();
  const std::string done = fw::LoadResourceString(IDS_DOWNLOAD_COMPLETE);
  ReportProgress(&done, body_bytes_, body_bytes_);
  const DWORD seconds = (now - start_tick_) / 1000;
  ReportProgress(nullptr, seconds ? static_cast<long>(bytes_written_ / seconds) : 0, 0, KELD_DOWNLOAD_BPS);
  if (error) {
    ReportStatus(fw::LoadResourceString(IDS_CONNECT_FAILED), error);
  } else if (!header_complete_ || body_bytes_ < content_length_) {
    ReportStatus(fw::FormatResourceString(IDS_DOWNLOAD_INCOMPLETE, {url_}), IDS_DOWNLOAD_INCOMPLETE);
  }
  Close();
  MarkFinished();
}

void CFetchSocket::Fail(const std::string& text, long code) {
  ReportStatus(text, code);
  CloseTarget();
  Close();
  MarkFinished();
}

void CFetchSocket::LocalCopy(const std::string& url) {
  char source[MAX_PATH];
  char target[MAX_PATH];
  bool copied = ToFileOperationList(FileURLToPath(url), source) && ToFileOperationList(target_path_, target);
  if (copied) {
    SHFILEOPSTRUCTA operation{};
    operation.wFunc = FO_COPY;
    operation.pFrom = source;
    operation.pTo = target;
    operation.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    copied = ::SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
  }
  if (!copied) ReportStatus(fw::FormatResourceString(IDS_HTTP_NOT_OK, {url}), IDS_HTTP_NOT_OK);
  // The shell copies by itself; the digest reads the copy once.
  if (copied && digest_wanted_) sha256_ = common::FileSha256(target_path_);
  finished_ = true;
}

void CFetchSocket::CloseTarget() { file_.reset(); }

void CFetchSocket::MarkFinished() {
  if (!status_reported_ && digest_wanted_) sha256_ = digest_.Finish();
  finished_ = true;
}

void CFetchSocket::ReportProgress(const std::string* message, long progress, long total,
                                  ENUM_KELD_PROGRESS_TYPES type) {
  if (!sink_) return;
  fw::UniqueBstr text;
  if (message) text = fw::ToBstr(*message);
  sink_->Progress(type, text.get(), progress, total);
}

void CFetchSocket::ReportBytes() {
  const DWORD now = ::GetTickCount();
  if (bytes_reported_ && now - last_bytes_report_ < kBytesReportIntervalMs) return;
  bytes_reported_ = true;
  last_bytes_report_ = now;
  ReportProgress(nullptr, body_bytes_, content_length_);
}

void CFetchSocket::ReportStatus(const std::string& text, long code) {
  status_reported_ = true;
  if (!sink_) return;
  sink_->put_StatusCode(code);
  sink_->put_StatusText(fw::ToBstr(text).get());
}

}  // namespace wexlor
