/*
 * Fetches one URL into memory or into a target file, driven by callbacks from a route. Start
 * chooses the route and sends the request; the route then calls OnRouteHead, OnRouteBody and
 * OnRouteEnd, and Keep collects the body in body_ or, through pending_ and Flush, in the file. A
 * transfer over a route ends in Complete, Fail or FailTargetNotWritable, which all go through
 * MarkFinished, unless RequestAgain can ask for the rest first. A timer watches for stalls, so the
 * job's thread has to dispatch messages. Start does not clear what an earlier transfer left; Reset
 * does.
 */
#include "client-runtime/transfer/fetch_socket.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/local_copy.h"
#include "client-runtime/transfer/resume_rules.h"
#include "client-runtime/transfer/route_choice.h"
#include "client-runtime/transfer/url_rules.h"
#include "client-runtime/transfer/wininet_fetcher.h"
#include "client-runtime/transfer/wininet_route.h"
#include "framework/bstr.h"
#include "framework/message_box.h"
#include "framework/private_messages.h"
#include "framework/strings.h"

namespace wexlor {
namespace {

// The least time between two byte counts while a body arrives.
constexpr DWORD kBytesReportIntervalMs = 100;
// How often the watchdog looks for a stalled server.
constexpr UINT kWatchdogIntervalMs = 250;
// What a body in memory of unknown length reserves first.
constexpr uint64_t kFirstBodyReserve = 256 * 1024;
// Bytes written between two looks at the drive's free space.
constexpr uint64_t kSpaceCheckInterval = 64 * 1024 * 1024;

// For callers that take a long, which has 32 bits on Windows: a count of 3221225472 (3 GiB) is
// told as 2147483647.
long Clamped(int64_t count) { return count > LONG_MAX ? LONG_MAX : static_cast<long>(count); }

// The jobs whose watchdog runs, by timer.
std::mutex g_watchdogs_lock;
// The timer callback receives an id but no pointer of ours, so this map leads from the id to the
// job.
std::map<UINT_PTR, CFetchSocket*> g_watchdogs;

// The free bytes of the drive that holds `path`'s folder; UINT64_MAX when
// they cannot be told.
uint64_t FreeSpaceOf(const std::string& path) {
  // "C:\pkg\a.zip" gives "C:\pkg\", and a bare "a.zip" gives ".\", the current folder.
  const size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
  ULARGE_INTEGER free{};
  // An unknown amount counts as plenty, so a failed query does not stop the download in Flush.
  if (!::GetDiskFreeSpaceExA(folder.c_str(), &free, nullptr, nullptr)) return UINT64_MAX;
  return free.QuadPart;
}

}  // namespace

bool AnsiLetterOrDigit(char c) { return ::IsCharAlphaNumericA(c) != FALSE; }

// The watchdog goes first, so that g_watchdogs keeps no pointer to a destroyed job.
CFetchSocket::~CFetchSocket() {
  StopWatchdog();
  DropRoute();
}

// TRUE means that the transfer is under way or, for a file URL, already over; whether it worked is
// told by the status and the digest. FALSE means that no request was sent.
BOOL CFetchSocket::Start() {
  // A line break would let the URL write request lines of its own.
  if (url_.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return FALSE;
  if (IsFileUrl(url_)) {
    const bool copied = CopyLocalFile(url_, target_path_);
    if (!copied) ReportStatus(fw::FormatResourceString(IDS_HTTP_NOT_OK, {url_}), IDS_HTTP_NOT_OK);
    // The shell copies by itself; the digest reads the copy once.
    if (copied && digest_wanted_) sha256_ = common::FileSha256(target_path_);
    finished_ = true;
    return TRUE;
  }
  DropRoute();
  start_tick_ = ::GetTickCount();
  last_data_tick_ = start_tick_;
  // Otherwise a transfer that fails before its first write would leave an older file there as if
  // it had just been fetched.
  if (!target_path_.empty()) ::DeleteFileA(target_path_.c_str());
  if (FirstRoute() == RouteKind::kWininet) {
    UseWininet();
  } else if (!UseSocket(url_, encode_name_)) {
    return FALSE;
  }
  if (!route_->Request("")) {
    DropRoute();
    return FALSE;
  }
  StartWatchdog();
  return TRUE;
}

// Takes url_ and not the last redirect target, so a transfer handed over after redirects begins
// again at the first address.
void CFetchSocket::UseWininet() {
  route_ = std::make_unique<WininetRoute>(encode_name_ ? EncodeLastSegment(url_, AnsiLetterOrDigit) : url_,
                                          static_cast<RouteListener*>(this));
  // A null socket_ also tells OnRouteHead to leave redirects and credentials to this route.
  socket_ = nullptr;
}

bool CFetchSocket::UseSocket(const std::string& url, bool encode_name) {
  if (url.find('/') == std::string::npos) return false;
  HttpUrlParts parts = SplitHTTPURL(url);
  // A path that ends in "/" has no last segment to encode.
  if (encode_name && !parts.path.empty() && parts.path.back() != '/') {
    parts.path = EncodeLastSegment(parts.path, AnsiLetterOrDigit);
  }
  const bool secure = IsHttpsUrl(url);
  if (secure && !parts.port_written) parts.port = kDefaultHttpsPort;
  // The request text stops after the Host line, without the blank line that ends a request, which
  // leaves room for the headers passed to Request.
  auto socket = std::make_unique<SocketRoute>(
      parts.host, parts.port, secure, url,
      fw::FormatText("GET %s HTTP/1.0\r\nUser-Agent: VOXL\r\nHost: %s\r\n", parts.path.c_str(), parts.host.c_str()),
      static_cast<RouteListener*>(this));
  // socket_ points into route_ without owning it, so it has to change whenever route_ does.
  socket_ = socket.get();
  route_ = std::move(socket);
  return true;
}

void CFetchSocket::HandToWininet() {
  RetireSocket();
  UseWininet();
  SendAnew();
}

bool CFetchSocket::FollowRedirect(const std::string& location) {
  // Resolved against the address that sent the redirect, not url_, so a relative location works
  // after several hops. This has to happen before RetireSocket moves the route away.
  const std::string target = RedirectTarget(socket_->url(), location);
  // On false the caller goes on with the redirect reply as with any other head, and TakeFirstHead
  // reports it.
  if (target.empty() || redirects_ >= kMaxRedirects) return false;
  ++redirects_;
  RetireSocket();
  UseSocket(target, false);
  SendAnew();
  return true;
}

void CFetchSocket::RetireSocket() {
  // The socket route is the caller: it goes later, with the next one, or
  // at the next Start or Reset.
  route_->Stop();
  // route_ is empty from here until UseSocket or UseWininet fills it, and SendAnew needs it
  // filled.
  handed_over_ = std::move(route_);
}

// Forgets the head of the reply being left, so that OnRouteEnd does not take it for the head of
// the new one. A request that cannot begin finishes the job here; the callers need no check.
void CFetchSocket::SendAnew() {
  header_complete_ = false;
  header_text_.clear();
  if (!route_->Request("")) Fail(IDS_HTTP_NOT_OK);
}

// Puts the counters, limits and options cleared here back to their defaults. url_ is emptied and
// must be set again before Start, while target_path_, sink_ and encode_name_ keep their values.
void CFetchSocket::Reset() {
  StopWatchdog();
  DropRoute();
  file_.reset();
  finished_ = false;
  header_complete_ = false;
  answered_ = false;
  cut_short_ = false;
  header_text_.clear();
  url_.clear();
  body_.clear();
  body_.shrink_to_fit();
  chunked_ = false;
  decoder_ = ChunkedDecoder();
  decoded_all_ = false;
  expected_ = -1;
  body_bytes_ = 0;
  bytes_written_ = 0;
  written_since_space_check_ = 0;
  reserve_reached_ = false;
  pending_.clear();
  bytes_reported_ = false;
  write_error_ = 0;
  validator_.clear();
  resumes_ = 0;
  resume_from_ = 0;
  redirects_ = 0;
  stall_resumed_ = false;
  digest_wanted_ = true;
  size_limit_ = 0;
  no_data_seconds_ = 0;
  free_space_reserve_ = kFreeSpaceReserve;
  digest_.Reset();
  sha256_.clear();
  status_reported_ = false;
}

const std::string& CFetchSocket::request() const {
  // Static, because the method returns a reference that must outlive the call.
  static const std::string kNone;
  return socket_ ? socket_->request() : kNone;
}

long CFetchSocket::body_bytes() const { return Clamped(body_bytes_); }
// An unknown length, -1 inside the job, is told as 0.
long CFetchSocket::content_length() const { return Clamped(expected_ < 0 ? 0 : expected_); }
unsigned CFetchSocket::bytes_written() const {
  return bytes_written_ > UINT_MAX ? UINT_MAX : static_cast<unsigned>(bytes_written_);
}

uint64_t CFetchSocket::SizeLimit() const {
  // A size_limit_ of 0 means the default, which depends on whether the body goes to memory or to a
  // file.
  if (size_limit_) return size_limit_;
  return target_path_.empty() ? kMemoryFetchLimit : kPackageSizeLimit;
}

void CFetchSocket::OnRouteHead(const std::string& head) {
  last_data_tick_ = ::GetTickCount();
  header_complete_ = true;
  if (head.size() > kHeaderTextLimit) {
    Fail(IDS_HTTP_NOT_OK);
    return;
  }
  header_text_ = head;
  HttpHead parsed;
  const HeadStatus status = ParseHttpHead(head, &parsed);
  if (status == HeadStatus::kBadFraming) {
    // Framing the job cannot take apart is refused, never kept as data.
    Fail(IDS_DOWNLOAD_INCOMPLETE);
    return;
  }
  // Stays true once any reply had a status line, also when a later one, after a redirect or
  // resume, has none.
  answered_ = answered_ || status != HeadStatus::kNoStatusLine;
  if (status != HeadStatus::kOk) {
    Fail(IDS_HTTP_NOT_OK);
    return;
  }
  // Chunks are taken apart here only when the route hands them over raw. Each reply gets a fresh
  // decoder, since a resumed reply starts its own framing.
  chunked_ = parsed.chunked && !route_->DecodesChunks();
  decoder_ = ChunkedDecoder();
  decoded_all_ = false;
  // When the server sends the whole body instead of the rest, TakeResumeHead sets resume_from_ to
  // 0, and the reply passes through the checks below like a first one.
  if (resume_from_ > 0 && !TakeResumeHead(parsed)) return;
  // A download follows a redirect, or goes to WinInet for credentials; a
  // page's fetch into memory does neither.
  if (resume_from_ == 0 && socket_ && !target_path_.empty()) {
    if (IsRedirect(parsed) && FollowRedirect(parsed.location)) return;
    if (WininetTakesOver(parsed) && WininetAvailable()) {
      HandToWininet();
      return;
    }
  }
  if (resume_from_ == 0) TakeFirstHead(parsed);
}

void CFetchSocket::TakeFirstHead(const HttpHead& head) {
  // The clock starts again here, so the rate in Complete leaves out connecting and redirects.
  start_tick_ = ::GetTickCount();
  const bool ok = head.status == 200;
  // A status other than 200 is reported but the transfer goes on and its body is kept. The report
  // then rules out a resume in RequestAgain and a digest in MarkFinished.
  if (IsRedirect(head)) {
    ReportStatus(fw::FormatResourceString(IDS_HTTP_REDIRECTED, {url_, head.location}), IDS_HTTP_NOT_OK);
  } else if (!ok) {
    ReportStatus(fw::FormatResourceString(IDS_HTTP_NOT_OK, {url_}), IDS_HTTP_NOT_OK);
  }
  // Empty unless the status is 200; without a validator Resume gives up.
  validator_ = ok ? ResumeValidator(head.etag, head.last_modified) : "";
  // Chunked framing overrides a stated length; -1 stands for unknown.
  expected_ = head.has_length && !head.chunked ? head.content_length : -1;
  // Refuses an announced size before any of the body arrives; Keep enforces the same limit on
  // bodies of unknown length.
  if (expected_ > 0 && static_cast<uint64_t>(expected_) > SizeLimit()) {
    Fail(fw::FormatResourceString(IDS_DOWNLOAD_TOO_LARGE, {url_, std::to_string(SizeLimit())}),
         IDS_DOWNLOAD_TOO_LARGE);
    return;
  }
  if (target_path_.empty() && expected_ > 0) body_.reserve(static_cast<size_t>(expected_));
  ReportProgress(nullptr, Clamped(body_bytes_), content_length());
}

bool CFetchSocket::TakeResumeHead(const HttpHead& head) {
  switch (ClassifyResumeReply(head.status, head.content_range, head.etag, head.last_modified, validator_,
                              static_cast<long>(resume_from_))) {
    case ResumeReply::kAppend:
      if (head.has_length && !head.chunked) {
        // The reply states the length of the rest: 1000 bytes kept and 500 to come make 1500. The
        // comparison avoids an overflow of the sum, which is held at INT64_MAX.
        expected_ = head.content_length > INT64_MAX - resume_from_ ? INT64_MAX : resume_from_ + head.content_length;
        // The head shown is the final one, with the length of the whole body.
        header_text_ = WithContentLength(header_text_, expected_);
      }
      ReportProgress(nullptr, Clamped(body_bytes_), content_length());
      return true;
    // The server sends everything again, so what was kept is dropped and the transfer counts as a
    // first one.
    case ResumeReply::kRestart:
      if (!RestartBody()) {
        FailTargetNotWritable();
        return false;
      }
      resume_from_ = 0;
      return true;
    case ResumeReply::kFail:
      break;
  }
  Fail(IDS_DOWNLOAD_INCOMPLETE);
  return false;
}

void CFetchSocket::OnRouteBody(const char* data, size_t length) {
  last_data_tick_ = ::GetTickCount();
  if (finished_) return;
  if (!chunked_) {
    if (expected_ >= 0) {
      // With 100 expected and 90 kept, a piece of 25 is cut to 10, and the job completes below
      // without waiting for the server to close.
      length = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length), expected_ - body_bytes_));
    }
    if (!Keep(data, length)) return;
    // Bytes past the length are no part of the body.
    if (expected_ >= 0 && body_bytes_ >= expected_) Complete(RouteEnd());
    return;
  }
  size_t used = 0;
  bool kept = true;
  const auto state = decoder_.Feed(std::string_view(data, length), &used, [&](const char* piece, size_t size) {
    // Feed may hand over several pieces; once one is refused the others are skipped. The job has
    // then already been ended by Keep.
    kept = kept && Keep(piece, size);
  });
  if (!kept) return;
  if (state == ChunkedDecoder::State::kBad) {
    Fail(IDS_DOWNLOAD_INCOMPLETE);
  } else if (state == ChunkedDecoder::State::kDone) {
    // Set before Complete, whose BodyComplete check reads it.
    decoded_all_ = true;
    Complete(RouteEnd());
  }
}

// False means that the job is over, and the caller must not touch the transfer further. An empty
// piece is fine and returns true.
bool CFetchSocket::Keep(const char* data, size_t length) {
  if (finished_) return false;
  // Checked before anything is stored, so the body does not pass the limit even by part of a
  // piece.
  if (static_cast<uint64_t>(body_bytes_) + length > SizeLimit()) {
    Fail(fw::FormatResourceString(IDS_DOWNLOAD_TOO_LARGE, {url_, std::to_string(SizeLimit())}),
         IDS_DOWNLOAD_TOO_LARGE);
    return false;
  }
  if (length == 0) return true;
  if (target_path_.empty()) {
    // Doubling from a power of two reaches a limit of one exactly; the
    // string doubles any smaller request itself.
    if (body_.size() + length > body_.capacity()) {
      // An empty body that needs 300 KiB starts at 256 KiB and doubles to 512 KiB, or gets the
      // size limit if that is lower. The check above guarantees that the limit still holds this
      // piece.
      uint64_t capacity = std::max<uint64_t>(body_.capacity() * 2, kFirstBodyReserve);
      while (capacity < body_.size() + length) capacity *= 2;
      body_.reserve(static_cast<size_t>(std::min(capacity, SizeLimit())));
    }
    body_.append(data, length);
  } else {
    // Gathered up to kWriteBlock, so that small pieces do not each cost a write.
    pending_.insert(pending_.end(), data, data + length);
    if (pending_.size() >= kWriteBlock && !Flush()) {
      FailTargetNotWritable();
      return false;
    }
  }
  // Covers the body without its chunk framing, in the order in which it is kept.
  if (digest_wanted_) digest_.Update(data, length);
  body_bytes_ += static_cast<int64_t>(length);
  ReportBytes();
  return true;
}

bool CFetchSocket::OpenTarget() {
  if (file_) return true;
  // Opened at the first Flush and held with share mode 0, so nobody else can open the target until
  // the job closes it.
  file_.reset(::CreateFileA(target_path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) write_error_ = ::GetLastError();
  return static_cast<bool>(file_);
}

bool CFetchSocket::Flush() {
  if (target_path_.empty()) return true;
  // Comes before the check for pending bytes, so an empty body still creates its file.
  if (!OpenTarget()) return false;
  if (pending_.empty()) return true;
  written_since_space_check_ += pending_.size();
  // Looks at the drive before the first block and then after about every 64 MiB, not at each
  // write.
  if (written_since_space_check_ >= kSpaceCheckInterval || bytes_written_ == 0) {
    written_since_space_check_ = 0;
    const uint64_t free = FreeSpaceOf(target_path_);
    // The first comparison keeps the unsigned subtraction from wrapping. With 130 free, a reserve
    // of 100 and 40 pending, 30 is less than 40 and the write is refused.
    if (free < free_space_reserve_ || free - free_space_reserve_ < pending_.size()) {
      reserve_reached_ = true;
      write_error_ = ERROR_DISK_FULL;
      return false;
    }
  }
  DWORD written = 0;
  if (!::WriteFile(file_.get(), pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr)) {
    write_error_ = ::GetLastError();
  } else if (written < pending_.size()) {
    // WriteFile can succeed with fewer bytes than asked; that counts as a full disk.
    write_error_ = ERROR_HANDLE_DISK_FULL;
  }
  bytes_written_ += written;
  pending_.clear();
  // write_error_ is not cleared before Reset, so after one failure later calls return false as
  // well.
  return write_error_ == 0;
}

bool CFetchSocket::RestartBody() {
  body_.clear();
  pending_.clear();
  digest_.Reset();
  body_bytes_ = 0;
  bytes_written_ = 0;
  // Cuts the file to nothing, so that a shorter second body is not followed by the tail of the
  // first.
  if (file_ && (::SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
                !::SetEndOfFile(file_.get()))) {
    write_error_ = ::GetLastError();
    return false;
  }
  return true;
}

// Decides by how far the reply got: without a head the job fails, with one it first tries to
// resume and otherwise completes with what it has. Complete then reports the route's failure if
// there was one.
void CFetchSocket::OnRouteEnd(const RouteEnd& end) {
  if (finished_) return;
  if (end.head_too_long) {
    Fail(IDS_HTTP_NOT_OK);
  } else if (!header_complete_ && end.closed) {
    // A server that closes without a status line delivered nothing.
    Fail(IDS_HTTP_NOT_OK);
  } else if (!header_complete_) {
    Fail(end.text, end.code);
  } else if (!Resume(!end.closed)) {
    if (end.receive_failed) fw::ShowMessageBox(nullptr, "Error occurred", "Corvane Deployment", MB_OK);
    Complete(end);
  }
}

bool CFetchSocket::BodyComplete() const {
  if (chunked_) return decoded_all_;
  // With neither a length nor chunks, the close of the connection is the end of the body, so any
  // amount counts as whole.
  return expected_ < 0 || body_bytes_ >= expected_;
}

bool CFetchSocket::Resume(bool failed) {
  const bool cut = failed || !BodyComplete();
  // Needs a validator, to tell that the file is still the same, and at least one byte to continue
  // from.
  if (!cut || validator_.empty() || body_bytes_ == 0) return false;
  return RequestAgain(body_bytes_);
}

// Asks for the body from byte `from`, or for all of it when that is 0. False once kMaxResumes is
// used up or a status has been reported; the caller then ends the job.
bool CFetchSocket::RequestAgain(int64_t from) {
  if (resumes_ >= kMaxResumes || status_reported_) return false;
  ++resumes_;
  resume_from_ = from;
  header_complete_ = false;
  // Gives the new request a full stall limit of its own.
  last_data_tick_ = ::GetTickCount();
  route_->Stop();
  return route_->Request(from ? ResumeHeaders(static_cast<long>(from), validator_) : std::string());
}

void CFetchSocket::Complete(const RouteEnd& end) {
  StopRoute();
  // The file of an empty body is made too.
  const bool written = Flush();
  const DWORD now = ::GetTickCount();
  file_.reset();
  const std::string done = fw::LoadResourceString(IDS_DOWNLOAD_COMPLETE);
  ReportProgress(&done, Clamped(body_bytes_), Clamped(body_bytes_));
  const DWORD seconds = (now - start_tick_) / 1000;
  // Whole seconds: 2999 ms count as 2, and under one second the rate is 0 instead of a division by
  // zero.
  ReportProgress(nullptr, seconds ? static_cast<long>(bytes_written_ / seconds) : 0, 0, KELD_DOWNLOAD_BPS);
  // One cause is reported, the route's failure before a failed write, and that before a body that
  // ended short.
  if (!end.closed) {
    ReportEndStatus(end.text, end.code);
  } else if (!written) {
    ReportWriteFailure();
  } else if (!BodyComplete()) {
    ReportEndStatus(fw::FormatResourceString(IDS_DOWNLOAD_INCOMPLETE, {url_}), IDS_DOWNLOAD_INCOMPLETE);
  }
  MarkFinished();
}

void CFetchSocket::Fail(UINT id) { Fail(fw::FormatResourceString(id, {url_}), static_cast<long>(id)); }

void CFetchSocket::Fail(const std::string& text, long code) {
  // Reported first, because the status keeps MarkFinished from giving out a digest of a partial
  // body.
  ReportEndStatus(text, code);
  StopRoute();
  // The target holds what was kept.
  if (!pending_.empty()) Flush();
  file_.reset();
  MarkFinished();
}

void CFetchSocket::ReportWriteFailure() {
  if (reserve_reached_) {
    ReportEndStatus(fw::FormatResourceString(IDS_FREE_SPACE_RESERVED, {url_, target_path_}),
                    IDS_FREE_SPACE_RESERVED);
  } else {
    ReportEndStatus(fw::FormatResourceString(IDS_TARGET_NOT_WRITABLE, {target_path_}),
                    static_cast<long>(write_error_));
  }
}

// Unlike Fail, does not try to write the pending bytes, since the target has just refused them.
void CFetchSocket::FailTargetNotWritable() {
  ReportWriteFailure();
  StopRoute();
  file_.reset();
  MarkFinished();
}

void CFetchSocket::StopRoute() {
  // Kept until the next Start or Reset: a route's handler may be the caller.
  if (route_) route_->Stop();
}

// Destroys the routes, so it must not run inside a route's callback; StopRoute is for that.
void CFetchSocket::DropRoute() {
  StopRoute();
  route_.reset();
  handed_over_.reset();
  socket_ = nullptr;
}

void CFetchSocket::MarkFinished() {
  StopWatchdog();
  // The digest is ready before finished_ is set, because callers wait for finished_ and then read
  // it. The posted message wakes a message loop that would otherwise sleep on after the last byte.
  if (!status_reported_ && digest_wanted_) sha256_ = digest_.Finish();
  finished_ = true;
  ::PostThreadMessageA(::GetCurrentThreadId(), fw::kWininetChunkMessage, 0, 0);
}

void CFetchSocket::StartWatchdog() {
  StopWatchdog();
  watchdog_ = ::SetTimer(nullptr, 0, kWatchdogIntervalMs, &CFetchSocket::OnWatchdogTimer);
  // Without a timer the transfer goes on unwatched.
  if (!watchdog_) return;
  std::lock_guard<std::mutex> hold(g_watchdogs_lock);
  g_watchdogs[watchdog_] = this;
}

void CFetchSocket::StopWatchdog() {
  if (!watchdog_) return;
  ::KillTimer(nullptr, watchdog_);
  std::lock_guard<std::mutex> hold(g_watchdogs_lock);
  g_watchdogs.erase(watchdog_);
  watchdog_ = 0;
}

void CALLBACK CFetchSocket::OnWatchdogTimer(HWND, UINT, UINT_PTR id, DWORD) {
  CFetchSocket* job = nullptr;
  {
    // The lock ends with this block: CheckForStall can lead to StopWatchdog, which takes the same
    // mutex and would deadlock. A timer message that arrives after the job was removed finds
    // nothing.
    std::lock_guard<std::mutex> hold(g_watchdogs_lock);
    const auto found = g_watchdogs.find(id);
    if (found != g_watchdogs.end()) job = found->second;
  }
  if (job) job->CheckForStall();
}

void CFetchSocket::CheckForStall() {
  // At most some 46 days, which a DWORD of milliseconds still holds.
  const long seconds = std::min(no_data_seconds_ > 0 ? no_data_seconds_ : kDefaultNoDataSeconds, 4000000L);
  // 4000000 seconds make 4000000000 ms, below the DWORD maximum of 4294967295. The unsigned tick
  // difference below stays right when the tick count wraps.
  const DWORD limit_ms = static_cast<DWORD>(seconds) * 1000;
  if (finished_ || ::GetTickCount() - last_data_tick_ < limit_ms) return;
  // A stall in the body asks once for the rest; before its first byte, that
  // is the whole reply again.
  if (header_complete_ && !stall_resumed_) {
    // Set before asking, so a second stall fails the job. A server silent before its head gets no
    // second request.
    stall_resumed_ = true;
    if (body_bytes_ == 0 ? RequestAgain(0) : Resume(true)) return;
  }
  Fail(IDS_SERVER_STOPPED_ANSWERING);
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
  // The first count goes out at once and later ones at least 100 ms apart; the final count comes
  // from Complete.
  if (bytes_reported_ && now - last_bytes_report_ < kBytesReportIntervalMs) return;
  bytes_reported_ = true;
  last_bytes_report_ = now;
  ReportProgress(nullptr, Clamped(body_bytes_), content_length());
}

// For statuses that end the transfer; ReportStatus alone leaves cut_short_ as it is, as for a 404
// page that arrives whole.
void CFetchSocket::ReportEndStatus(const std::string& text, long code) {
  cut_short_ = true;
  ReportStatus(text, code);
}

void CFetchSocket::ReportStatus(const std::string& text, long code) {
  // Set even without a sink, since RequestAgain and MarkFinished depend on it.
  status_reported_ = true;
  if (!sink_) return;
  sink_->put_StatusCode(code);
  sink_->put_StatusText(fw::ToBstr(text).get());
}

}  // namespace wexlor
