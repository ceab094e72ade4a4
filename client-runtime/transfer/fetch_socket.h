// One transfer job: fetches a URL into a target file, or into memory when no
// target is set, by a local copy (file:// and \\ paths) or by its own HTTP/1.0
// exchange on an event-driven socket, reporting progress and failures to an
// optional sink.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "framework/event_socket.h"
#include "framework/ui_thread.h"
#include "framework/unique_resource.h"
#include "wexlor.h"

namespace wexlor {

// Letters and digits of the ANSI code page, for UrlEncode.
bool AnsiLetterOrDigit(char c);

// Posted to the starting thread after every chunk of the WinInet route, so
// that its message loop wakes.
inline constexpr UINT kWininetChunkMessage = WM_APP + 1;

class CFetchSocket;
class CWininetFetcher;

// Fetches one URL with the shared WinInet fetcher (or one of its own while
// another download holds that) into the job's target file, reporting
// nothing itself: the job learns of chunks and the end by Notify.
class CWininetFetcherThread : public fw::UiThread {
 public:
  // Holds a lock on the module while it exists, so that the DLL stays
  // loaded for a worker that still waits for a server.
  CWininetFetcherThread(const std::string& url, CFetchSocket* job, DWORD caller_thread, WPARAM generation);
  ~CWininetFetcherThread() override;
  // From the job's thread: once it returns, the worker no longer touches the
  // job. A send or read that waits for a server still runs to its end.
  void Cancel();

 protected:
  bool InitInstance() override;

 private:
  void Fetch();
  // Reads the open reply into the job; false when cancelled or a write
  // failed. `received` counts the bytes the job holds.
  bool ReadBody(CWininetFetcher* fetcher, long* received);
  // Runs `action` on the job unless cancelled; false when cancelled.
  bool WithJob(const std::function<void(CFetchSocket& job)>& action);

  std::string url_;
  std::mutex job_lock_;
  CFetchSocket* job_;  // null once cancelled
  DWORD caller_thread_;
  WPARAM generation_;
};

// Header text longer than this ends the transfer with status 5002.
inline constexpr size_t kHeaderTextLimit = 64 * 1024;
// Bytes read per receive notification.
inline constexpr int kReceiveChunk = 1024 * 1024;

class CFetchSocket : public fw::EventSocket {
 public:
  CFetchSocket() = default;
  ~CFetchSocket() override;

  // Begins the transfer of url(): a local copy, WinInet when it is available
  // and a target is set or the URL is https://, else the socket. TRUE when a
  // route was started or the local copy was done; FALSE when the socket route
  // cannot begin (no "/", an https:// URL, a line break in the URL, a host
  // that does not resolve, a connect that fails at once), with nothing
  // reported. The end is signalled
  // by finished() alone; the thread must pump messages until then.
  BOOL Start();

  // Cancels a WinInet worker, closes socket and target and empties every
  // field of the transfer, so that the job can start again.
  void Reset();

  // Not reference-counted: the owner keeps `sink` alive; may be null.
  void SetSink(IKELDEvents* sink) { sink_ = sink; }

  // Appends `length` bytes to the target file, which it opens (replacing
  // what was there) on the first chunk of a transfer; the file stays open
  // until the transfer ends. Without a target, to the body in memory. Returns the count written; less than `length`
  // after a failure, whose system error write_error() keeps.
  unsigned WriteChunk(const void* data, unsigned length);
  // Empties the target file (or the body in memory) and the digest, for a
  // reply that sends the file again from its first byte. False when the
  // file cannot be emptied, whose system error write_error() keeps.
  bool RestartBody();

  void set_url(const std::string& url) { url_ = url; }
  void set_target_path(const std::string& path) { target_path_ = path; }
  void set_encode_name(bool encode) { encode_name_ = encode; }
  // Whether the job digests the bytes it keeps; true again after Reset.
  // Without the digest sha256() stays "".
  void set_digest(bool digest) { digest_wanted_ = digest; }

  bool finished() const { return finished_; }
  bool connected() const { return connected_; }
  const std::string& header_text() const { return header_text_; }
  const std::string& body() const { return body_; }
  const std::string& request() const { return request_; }
  long body_bytes() const { return body_bytes_; }
  long content_length() const { return content_length_; }
  unsigned bytes_written() const { return bytes_written_; }
  DWORD write_error() const { return write_error_; }
  // Of a finished job that reported no status and digested: the SHA-256 of
  // the bytes it kept, as 64 lower-case hex digits; "" otherwise.
  const std::string& sha256() const { return sha256_; }
  // Range requests made after the first reply.
  int resumes() const { return resumes_; }

 protected:
  void OnNotify(WPARAM code) override;
  void OnConnect(int error) override;
  void OnReceive(int error) override;
  void OnClose(int error) override;

 private:
  friend class CWininetFetcherThread;
  enum WininetEvent : WPARAM { kWininetChunk = 0, kWininetDone = 1 };

  void LocalCopy(const std::string& url);
  bool StartWininet(const std::string& url);
  void StopWininet();
  void CompleteWininet();
  // Reads what the socket holds; false after a receive error or the close.
  bool ReceiveAvailable();
  void TakeBytes(const char* data, size_t length);
  void TakeHeaders(const char* data, size_t length, size_t* body_start);
  void WriteBody(const char* data, size_t length);
  // After the first reply's headers: the status, the length and the
  // validator of a later resume. False when the transfer ended.
  void TakeFirstHeaders();
  // After the headers of a resumed request: false when the transfer ended.
  bool TakeResumeHeaders();
  // Asks for the rest of a body cut short when its reply named a validator
  // and resumes are left; true when the request is on its way.
  bool Resume(int error);
  // The end of a transfer whose connection closed: final progress and rate,
  // and a status when `error` is set or the data are not all there.
  void Complete(int error);
  // Ends the transfer at once with a status.
  void Fail(const std::string& text, long code);
  void CloseTarget();
  // Sets the digest and then the finished flag.
  void MarkFinished();
  // The byte count while the body arrives: the first, then at most one
  // every kBytesReportIntervalMs; the completion always sends the last.
  void ReportBytes();
  void ReportProgress(const std::string* message, long progress, long total,
                      ENUM_KELD_PROGRESS_TYPES type = KELD_PROGRESS_DOWNLOAD);
  void ReportStatus(const std::string& text, long code);

  bool encode_name_ = false;
  std::string body_;
  std::string target_path_;
  std::string url_;
  long body_bytes_ = 0;
  long content_length_ = 0;
  std::string header_text_;
  bool header_complete_ = false;
  std::atomic<bool> finished_{false};
  std::atomic<unsigned> bytes_written_{0};
  DWORD start_tick_ = 0;
  bool bytes_reported_ = false;
  DWORD last_bytes_report_ = 0;
  fw::UniqueHandle file_;
  std::atomic<DWORD> write_error_{0};
  std::string request_;
  IKELDEvents* sink_ = nullptr;
  std::atomic<bool> connected_{false};
  std::vector<char> receive_buffer_;
  // Resuming: where the request goes, its lines before any range, the
  // first reply's validator, the requests made after it and where the
  // current one starts (0 for a reply from the first byte).
  std::string host_;
  unsigned port_ = 0;
  std::string request_head_;
  std::string validator_;
  std::atomic<int> resumes_{0};
  long resume_from_ = 0;
  // Fed with every byte kept; reset when a reply starts the file again.
  bool digest_wanted_ = true;
  common::Sha256 digest_;
  std::string sha256_;
  bool status_reported_ = false;
  // The WinInet route: its worker, which transfer a notification belongs
  // to, and what the worker found out.
  std::unique_ptr<CWininetFetcherThread> worker_;
  WPARAM generation_ = 0;
  std::atomic<bool> wininet_opened_{false};
  std::atomic<DWORD> wininet_status_{0};
  std::atomic<long> wininet_length_{0};
  std::atomic<bool> wininet_read_failed_{false};
  std::atomic<DWORD> wininet_open_error_{0};
};

}  // namespace wexlor
