// One download of the install thread on a thread of its own, so that it
// goes on while the install thread installs the package before it. Its
// reports wait in a queue until the install thread hands them to its sink;
// byte counts that wait are folded into the latest one.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/com_object.h"
#include "framework/com_ptr.h"
#include "framework/ui_thread.h"
#include "framework/unique_resource.h"
#include "wexlor.h"

namespace wexlor {

class CFetchSocket;

// The reports of a transfer job, kept for another thread. The job calls it
// as its sink on the download thread; Take empties it on the other.
class ReportQueue : public fw::ComObject<ReportQueue, IKELDEvents> {
 public:
  struct Report {
    enum Kind { kProgress, kStatusCode, kStatusText } kind;
    ENUM_KELD_PROGRESS_TYPES type;
    std::optional<std::string> text;  // a message without value is a null BSTR
    long progress;
    long total;
  };

  // `wake_thread` gets kWininetChunkMessage when a report arrives in an
  // empty queue.
  explicit ReportQueue(DWORD wake_thread) : wake_thread_(wake_thread) {}

  // The waiting reports, oldest first; the queue is empty afterwards.
  std::vector<Report> Take();
  // Sends `reports` to `sink` in order; a null sink drops them.
  static void Send(const std::vector<Report>& reports, IKELDEvents* sink);
  // Posts kWininetChunkMessage to the wake thread.
  void Wake() const;

  HRESULT STDMETHODCALLTYPE Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR message, LONG progress,
                                     LONG total) override;
  HRESULT STDMETHODCALLTYPE get_CanContinue(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE Finished() override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(LONG value) override;
  HRESULT STDMETHODCALLTYPE put_StatusText(BSTR value) override;

 private:
  void Push(Report report);

  const DWORD wake_thread_;
  std::mutex lock_;
  std::vector<Report> reports_;
  LONG last_code_ = 0;
};

// The bounds of one download: its largest size, and the seconds without
// data that end it (0 for the transfer's default).
struct DownloadLimits {
  uint64_t size = 0;
  long no_data_seconds = 0;
};

class BackgroundDownload : public fw::UiThread {
 public:
  // Fetches `url` into `target_path` within `limits`, digesting the bytes
  // when `digest`. `wake_thread` gets kWininetChunkMessage whenever reports
  // wait and when the download has ended.
  BackgroundDownload(std::string url, std::string target_path, bool digest, DownloadLimits limits,
                     DWORD wake_thread);
  // Stops the download if it still runs.
  ~BackgroundDownload() override;

  // Starts the thread. False when it cannot be made; the download then
  // counts as ended without a start.
  bool Launch();

  // Hands the waiting reports to `sink` (may be null), in order, on the
  // calling thread. True once the download has ended and every report of
  // it has been handed on.
  bool Forward(IKELDEvents* sink);

  // Once Forward has answered true: whether the transfer could begin (the
  // job's Start), and the digest of what it kept ("" without digest or
  // after a failure).
  bool started() const { return started_; }
  const std::string& sha256() const { return sha256_; }
  const std::string& target_path() const { return target_path_; }

  // Ends the transfer and the thread; returns once the thread has ended and
  // the target file is closed. Reports not yet forwarded are dropped.
  void Stop();

 protected:
  bool InitInstance() override;
  bool OnIdle(int count) override;
  DWORD ExitInstance() override;

 private:
  const std::string url_;
  const std::string target_path_;
  const bool digest_;
  const DownloadLimits limits_;
  fw::ComPtr<ReportQueue> queue_;
  // Set by the download thread once its message queue exists.
  fw::UniqueHandle ready_;
  std::atomic<DWORD> thread_id_{0};
  // Lives on the download thread only: made and destroyed there.
  std::unique_ptr<CFetchSocket> job_;
  // Written by the download thread before `ended_`.
  bool started_ = false;
  std::string sha256_;
  std::atomic<bool> ended_{false};
};

}  // namespace wexlor
