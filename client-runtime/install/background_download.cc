#include "client-runtime/install/background_download.h"

#include <utility>

#include "client-runtime/transfer/fetch_socket.h"
#include "framework/bstr.h"
#include "framework/private_messages.h"

namespace wexlor {
namespace {

// A byte count of a transfer: a download report without a message.
bool IsByteCount(const ReportQueue::Report& report) {
  return report.kind == ReportQueue::Report::kProgress && report.type == KELD_PROGRESS_DOWNLOAD && !report.text;
}

}  // namespace

std::vector<ReportQueue::Report> ReportQueue::Take() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::exchange(reports_, {});
}

void ReportQueue::Send(const std::vector<Report>& reports, IKELDEvents* sink) {
  if (!sink) return;
  for (const Report& report : reports) {
    switch (report.kind) {
      case Report::kProgress: {
        fw::UniqueBstr text;
        if (report.text) text = fw::ToBstr(*report.text);
        sink->Progress(report.type, text.get(), report.progress, report.total);
        break;
      }
      case Report::kStatusCode:
        sink->put_StatusCode(report.progress);
        break;
      case Report::kStatusText:
        sink->put_StatusText(fw::ToBstr(report.text.value_or("")).get());
        break;
    }
  }
}

void ReportQueue::Push(Report report) {
  bool was_empty = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    was_empty = reports_.empty();
    if (!was_empty && IsByteCount(report) && IsByteCount(reports_.back())) {
      reports_.back() = std::move(report);
    } else {
      reports_.push_back(std::move(report));
    }
  }
  if (was_empty) Wake();
}

void ReportQueue::Wake() const { ::PostThreadMessageA(wake_thread_, fw::kWininetChunkMessage, 0, 0); }

HRESULT ReportQueue::Progress(ENUM_KELD_PROGRESS_TYPES type, BSTR message, LONG progress, LONG total) {
  std::optional<std::string> text;
  if (message) text = fw::FromBstr(message);
  Push({Report::kProgress, type, std::move(text), progress, total});
  return S_OK;
}

HRESULT ReportQueue::get_CanContinue(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = VARIANT_TRUE;
  return S_OK;
}

HRESULT ReportQueue::Finished() { return S_OK; }

HRESULT ReportQueue::get_StatusCode(LONG* value) {
  if (!value) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  *value = last_code_;
  return S_OK;
}

HRESULT ReportQueue::put_StatusCode(LONG value) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    last_code_ = value;
  }
  Push({Report::kStatusCode, KELD_PROGRESS_DOWNLOAD, std::nullopt, value, 0});
  return S_OK;
}

HRESULT ReportQueue::put_StatusText(BSTR value) {
  Push({Report::kStatusText, KELD_PROGRESS_DOWNLOAD, fw::FromBstr(value), 0, 0});
  return S_OK;
}

BackgroundDownload::BackgroundDownload(std::string url, std::string target_path, bool digest, DownloadLimits limits,
                                       DWORD wake_thread)
    : url_(std::move(url)),
      target_path_(std::move(target_path)),
      digest_(digest),
      limits_(limits),
      ready_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  queue_.attach(new ReportQueue(wake_thread));
}

BackgroundDownload::~BackgroundDownload() { Stop(); }

bool BackgroundDownload::Launch() {
  if (!ready_ || !Start()) {
    ended_ = true;
    return false;
  }
  // Until the thread has a message queue, Stop could not reach it.
  const HANDLE waits[] = {ready_.get(), handle()};
  ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  return true;
}

bool BackgroundDownload::Forward(IKELDEvents* sink) {
  // Every report comes before the end is marked.
  const bool ended = ended_.load();
  ReportQueue::Send(queue_->Take(), sink);
  return ended;
}

void BackgroundDownload::Stop() {
  if (!handle()) return;
  if (const DWORD id = thread_id_.load()) ::PostThreadMessageA(id, WM_QUIT, 0, 0);
  Wait(INFINITE);
  queue_->Take();
}

bool BackgroundDownload::InitInstance() {
  MSG message;
  ::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
  thread_id_ = ::GetCurrentThreadId();
  ::SetEvent(ready_.get());
  job_ = std::make_unique<CFetchSocket>();
  job_->set_url(url_);
  job_->set_target_path(target_path_);
  job_->set_digest(digest_);
  job_->set_size_limit(limits_.size);
  job_->set_no_data_timeout(limits_.no_data_seconds);
  job_->SetSink(queue_.get());
  return job_->Start() != FALSE;
}

bool BackgroundDownload::OnIdle(int count) {
  if (count > 0 || ended_ || !job_->finished()) return false;
  started_ = true;
  sha256_ = job_->sha256();
  ended_ = true;
  queue_->Wake();
  ::PostQuitMessage(0);
  return false;
}

DWORD BackgroundDownload::ExitInstance() {
  if (job_) job_->Reset();
  job_.reset();
  if (!ended_) {
    ended_ = true;
    queue_->Wake();
  }
  return 0;
}


}  // namespace wexlor
