// One transfer job: fetches a URL into a target file, or into memory when no
// target is set, by a local copy (file:// and \\ paths) or over one of two
// routes (the job's own HTTP/1.0 socket, or WinInet), reporting progress and
// failures to an optional sink. The job reads every reply's head, keeps the
// body within its bounds, resumes a body cut short, and ends the transfer.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client-runtime/transfer/fetch_route.h"
#include "client-runtime/transfer/http_head.h"
#include "client-runtime/transfer/socket_route.h"
#include "common/sha256.h"
#include "framework/unique_resource.h"
#include "wexlor.h"

namespace wexlor {

// Letters and digits of the ANSI code page, for UrlEncode.
bool AnsiLetterOrDigit(char c);

// The bounds of a transfer.
// A body kept in memory.
inline constexpr uint64_t kMemoryFetchLimit = 64 * 1024 * 1024;
// A product's assembly.
inline constexpr uint64_t kAssemblySizeLimit = 16 * 1024 * 1024;
// Any other file, packages included: the most the job's 32-bit byte count
// holds (the package format itself sets no lower bound).
inline constexpr uint64_t kPackageSizeLimit = 0xFFFFFFFFull;
// Free space a download leaves on its target's drive.
inline constexpr uint64_t kFreeSpaceReserve = 256 * 1024 * 1024;
// Seconds without a byte from the server after which a transfer ends,
// unless the session's ConnectionTimeout says otherwise.
inline constexpr long kDefaultNoDataSeconds = 60;
// Redirects that a download follows on the socket.
inline constexpr int kMaxRedirects = 10;
// Bytes gathered for one write to the target file.
inline constexpr size_t kWriteBlock = 4 * 1024 * 1024;

class CFetchSocket : private RouteListener {
 public:
  CFetchSocket() = default;
  ~CFetchSocket();
  CFetchSocket(const CFetchSocket&) = delete;
  CFetchSocket& operator=(const CFetchSocket&) = delete;

  // Begins the transfer of url(): a local copy, or the route of FirstRoute.
  // A download on the socket follows redirects (kMaxRedirects, never from
  // https to http), and goes on through WinInet when it is asked for
  // credentials and WinInet is available. TRUE when a route was
  // started or the local copy was done; FALSE, with nothing reported, for a
  // URL holding CR, LF or NUL, and when the socket route cannot begin (no
  // "/", a host that does not resolve, a connect that fails at once). The
  // end is signalled by finished() alone; the thread must pump messages
  // until then.
  BOOL Start();

  // Stops the route, closes the target and empties every field of the
  // transfer (the bounds too), so that the job can start again.
  void Reset();

  // Not reference-counted: the owner keeps `sink` alive; may be null.
  void SetSink(IKELDEvents* sink) { sink_ = sink; }

  void set_url(const std::string& url) { url_ = url; }
  void set_target_path(const std::string& path) { target_path_ = path; }
  void set_encode_name(bool encode) { encode_name_ = encode; }
  // Whether the job digests the bytes it keeps; true again after Reset.
  // Without the digest sha256() stays "".
  void set_digest(bool digest) { digest_wanted_ = digest; }
  // The most body bytes kept; 0 (after Reset) for kMemoryFetchLimit in
  // memory and kPackageSizeLimit into a file.
  void set_size_limit(uint64_t bytes) { size_limit_ = bytes; }
  // Seconds without data that end the transfer; 0 or less (after Reset)
  // for kDefaultNoDataSeconds.
  void set_no_data_timeout(long seconds) { no_data_seconds_ = seconds; }
  // Free bytes kept on the target's drive; kFreeSpaceReserve after Reset.
  void set_free_space_reserve(uint64_t bytes) { free_space_reserve_ = bytes; }

  bool finished() const { return finished_; }
  bool connected() const { return socket_ ? socket_->connected() : route_ && header_complete_; }
  // A reply with a status line arrived.
  bool answered() const { return answered_; }
  // The transfer ended before its reply's body did: it failed, or was cut
  // short by the server or by a bound. A status of the reply itself (not
  // 200) does not count.
  bool cut_short() const { return cut_short_; }
  // The last reply's head; after a resume, with the length of the whole body.
  const std::string& header_text() const { return header_text_; }
  const std::string& body() const { return body_; }
  // The text the socket route sent last.
  const std::string& request() const;
  long body_bytes() const;
  long content_length() const;
  unsigned bytes_written() const;
  DWORD write_error() const { return write_error_; }
  // Of a finished job that reported no status and digested: the SHA-256 of
  // the bytes it kept, as 64 lower-case hex digits; "" otherwise.
  const std::string& sha256() const { return sha256_; }
  // Requests made after the first reply: for the rest of a body, or for a
  // body that stalled before its first byte.
  int resumes() const { return resumes_; }

 private:
  void OnRouteHead(const std::string& head) override;
  void OnRouteBody(const char* data, size_t length) override;
  void OnRouteEnd(const RouteEnd& end) override;

  void UseWininet();
  // False when `url` names no path.
  bool UseSocket(const std::string& url, bool encode_name);
  // After a head on the socket: sends the request again through WinInet,
  // or to where a redirect points (false when it is not followed).
  void HandToWininet();
  bool FollowRedirect(const std::string& location);
  void RetireSocket();
  // The first request on the new route; the transfer fails when it cannot
  // begin.
  void SendAnew();
  // After the head of a range request: false when the transfer ended.
  bool TakeResumeHead(const HttpHead& head);
  void TakeFirstHead(const HttpHead& head);
  // Keeps body bytes within the bounds; false when the transfer ended.
  bool Keep(const char* data, size_t length);
  // Writes the gathered bytes; false (write_error() set) when they did not
  // all go.
  bool Flush();
  bool OpenTarget();
  // Empties the target (or the body in memory) and the digest, for a reply
  // that sends the file again from its first byte.
  bool RestartBody();
  // Asks for the rest of a body cut short when its reply named a validator
  // and resumes are left; true when the request is on its way.
  bool Resume(bool failed);
  // Sends the request again, for the body from byte `from` on (0: the whole
  // reply), while resumes are left and no status was reported; true when
  // it is on its way.
  bool RequestAgain(int64_t from);
  // The body is all there (as its length or framing says).
  bool BodyComplete() const;
  // The end of a transfer: final progress and rate, and a status when
  // `end` is a failure or the data are not all there.
  void Complete(const RouteEnd& end);
  // Ends the transfer at once with a status; with `id` alone, that status
  // and its text for the URL.
  void Fail(UINT id);
  void Fail(const std::string& text, long code);
  void FailTargetNotWritable();
  void ReportWriteFailure();
  void StopRoute();
  void DropRoute();
  void MarkFinished();
  void StartWatchdog();
  void StopWatchdog();
  static void CALLBACK OnWatchdogTimer(HWND, UINT, UINT_PTR id, DWORD);
  void CheckForStall();
  // The byte count while the body arrives: the first, then at most one
  // every kBytesReportIntervalMs; the completion always sends the last.
  void ReportBytes();
  void ReportProgress(const std::string* message, long progress, long total,
                      ENUM_KELD_PROGRESS_TYPES type = KELD_PROGRESS_DOWNLOAD);
  void ReportStatus(const std::string& text, long code);
  // A status that ends the transfer short of its body.
  void ReportEndStatus(const std::string& text, long code);
  uint64_t SizeLimit() const;

  bool encode_name_ = false;
  std::string body_;
  std::string target_path_;
  std::string url_;
  IKELDEvents* sink_ = nullptr;
  bool digest_wanted_ = true;
  uint64_t size_limit_ = 0;
  long no_data_seconds_ = 0;
  uint64_t free_space_reserve_ = kFreeSpaceReserve;

  std::unique_ptr<FetchRoute> route_;
  SocketRoute* socket_ = nullptr;  // route_, when it is the socket route
  std::unique_ptr<FetchRoute> handed_over_;  // the socket route that handed the request on
  std::string header_text_;
  bool header_complete_ = false;
  bool answered_ = false;
  bool cut_short_ = false;
  bool chunked_ = false;
  ChunkedDecoder decoder_;
  bool decoded_all_ = false;
  int64_t expected_ = -1;  // the whole body's length; -1 while unknown
  int64_t body_bytes_ = 0;
  uint64_t bytes_written_ = 0;
  uint64_t written_since_space_check_ = 0;
  bool reserve_reached_ = false;  // a write would have left less than the reserve
  std::vector<char> pending_;
  fw::UniqueHandle file_;
  DWORD write_error_ = 0;
  std::atomic<bool> finished_{false};
  bool status_reported_ = false;
  DWORD start_tick_ = 0;
  bool bytes_reported_ = false;
  DWORD last_bytes_report_ = 0;
  // Resuming: the first reply's validator, the requests made after it and
  // where the current one starts (0 for a reply from the first byte).
  std::string validator_;
  int resumes_ = 0;
  int64_t resume_from_ = 0;
  int redirects_ = 0;
  // The watchdog: its timer, the last time data came, and whether a stall
  // was already met by a resume.
  UINT_PTR watchdog_ = 0;
  DWORD last_data_tick_ = 0;
  bool stall_resumed_ = false;
  common::Sha256 digest_;
  std::string sha256_;
};

}  // namespace wexlor
