#include "client-runtime/transfer/wininet_route.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/transfer/http_head.h"
#include "client-runtime/transfer/open_failure.h"
#include "client-runtime/transfer/wininet_fetcher.h"
#include "framework/module.h"
#include "framework/strings.h"
#include "framework/ui_thread.h"

namespace wexlor {

// What a worker found out, in order; shared by the route and its worker.
struct WininetRoute::Channel {
  enum class Kind { kHead, kBody, kOpenFailed, kReadFailed, kEnd };
  struct Event {
    Kind kind;
    std::vector<char> data;
    DWORD error = 0;  // of kOpenFailed: the fetcher's open_error()
  };

  // From the worker: queues `event` and wakes the job's thread; waits while
  // kWininetQueueLimit body bytes wait already. False once cancelled.
  bool Push(Kind kind, std::vector<char> data = {}, DWORD error = 0) {
    std::unique_lock<std::mutex> hold(lock);
    room.wait(hold, [this] { return !wakeup || queued < kWininetQueueLimit; });
    if (!wakeup) return false;
    queued += data.size();
    events.push_back(Event{kind, std::move(data), error});
    wakeup->Notify(0);
    return true;
  }

  // From the job's thread: everything queued so far.
  std::deque<Event> TakeAll() {
    std::deque<Event> taken;
    {
      std::lock_guard<std::mutex> hold(lock);
      taken.swap(events);
      queued = 0;
    }
    room.notify_all();
    return taken;
  }

  void Cancel() {
    {
      std::lock_guard<std::mutex> hold(lock);
      wakeup = nullptr;
      events.clear();
    }
    room.notify_all();
  }

  std::mutex lock;
  std::condition_variable room;
  std::deque<Event> events;
  size_t queued = 0;
  fw::EventSocket* wakeup = nullptr;  // null once cancelled
};

namespace {

// A read waits until it has its size, so the size follows the server's pace:
// large while reads come back at once, what WinInet holds when they wait.
constexpr DWORD kLargestRead = 8 * 1024 * 1024;
constexpr DWORD kSmallestRead = 16 * 1024;
constexpr ULONGLONG kQuickReadMs = 50;
constexpr ULONGLONG kSlowReadMs = 200;

DWORD NextReadSize(DWORD size, ULONGLONG took_ms) {
  if (took_ms < kQuickReadMs) return std::min(std::max(size, kSmallestRead) * 2, kLargestRead);
  if (took_ms > kSlowReadMs) return size / 2 < kSmallestRead ? 0 : size / 2;
  return size;
}

// Runs one request and ends.
class CWininetFetcherThread : public fw::UiThread {
 public:
  CWininetFetcherThread(std::string url, std::string headers, std::shared_ptr<WininetRoute::Channel> channel)
      : url_(std::move(url)), headers_(std::move(headers)), channel_(std::move(channel)) {
    fw::Module::Lock();
  }
  ~CWininetFetcherThread() override { fw::Module::Unlock(); }

 protected:
  bool InitInstance() override {
    Fetch();
    return false;
  }

 private:
  using Kind = WininetRoute::Channel::Kind;

  void Fetch() {
    const std::shared_ptr<CWininetFetcher> shared = GetSharedFetcher();
    if (!shared) {
      channel_->Push(Kind::kOpenFailed);
      return;
    }
    CWininetFetcher* fetcher = shared.get();
    std::unique_lock<std::mutex> hold(shared->download_lock(), std::try_to_lock);
    std::unique_ptr<CWininetFetcher> own;
    if (!hold.owns_lock()) {
      own = std::make_unique<CWininetFetcher>(true);
      fetcher = own.get();
    }
    if (!fetcher->Open(url_, headers_)) {
      channel_->Push(Kind::kOpenFailed, {}, fetcher->open_error());
      return;
    }
    const std::string head = fetcher->RawHead(kHeaderTextLimit);
    if (!channel_->Push(Kind::kHead, std::vector<char>(head.begin(), head.end()))) return;
    DWORD at_least = kMinimumRead;
    for (;;) {
      std::vector<char> chunk;
      const ULONGLONG started = ::GetTickCount64();
      const DWORD read = fetcher->ReadChunk(&chunk, at_least);
      at_least = NextReadSize(at_least, ::GetTickCount64() - started);
      if (read > 0 && !channel_->Push(Kind::kBody, std::move(chunk))) return;
      if (fetcher->read_failed()) {
        channel_->Push(Kind::kReadFailed);
        return;
      }
      if (read == 0) {
        channel_->Push(Kind::kEnd);
        return;
      }
    }
  }

  std::string url_;
  std::string headers_;
  std::shared_ptr<WininetRoute::Channel> channel_;
};

// Stopped workers that may still wait for a server; freed once they end.
// NOTE: never destroyed, so that no worker object goes at process exit
// while its thread still runs.
std::mutex g_retired_lock;
auto* const g_retired = new std::vector<std::unique_ptr<fw::UiThread>>;

void RetireWorker(std::unique_ptr<fw::UiThread> worker) {
  std::lock_guard<std::mutex> hold(g_retired_lock);
  g_retired->erase(
      std::remove_if(g_retired->begin(), g_retired->end(), [](const auto& w) { return w->Wait(0); }),
      g_retired->end());
  if (!worker->Wait(0)) g_retired->push_back(std::move(worker));
}

}  // namespace

WininetRoute::WininetRoute(std::string url, RouteListener* listener)
    : url_(std::move(url)), listener_(listener), wakeup_(this) {}

WininetRoute::~WininetRoute() { Stop(); }

bool WininetRoute::Request(const std::string& extra_headers) {
  Stop();
  if (!wakeup_.AttachToThread()) return false;
  channel_ = std::make_shared<Channel>();
  channel_->wakeup = &wakeup_;
  worker_ = std::make_unique<CWininetFetcherThread>(url_, extra_headers, channel_);
  if (!worker_->Start()) {
    worker_.reset();
    channel_.reset();
    return false;
  }
  return true;
}

void WininetRoute::Stop() {
  if (channel_) channel_->Cancel();
  channel_.reset();
  if (worker_) RetireWorker(std::move(worker_));
}

void WininetRoute::EndWorker() {
  channel_.reset();
  if (!worker_) return;
  worker_->Wait(INFINITE);
  worker_.reset();
}

void WininetRoute::Drain() {
  const std::shared_ptr<Channel> channel = channel_;
  if (!channel) return;
  for (Channel::Event& event : channel->TakeAll()) {
    // The listener may have stopped this request, or made a new one.
    if (channel_ != channel) return;
    switch (event.kind) {
      case Channel::Kind::kHead:
        listener_->OnRouteHead(std::string(event.data.begin(), event.data.end()));
        break;
      case Channel::Kind::kBody:
        listener_->OnRouteBody(event.data.data(), event.data.size());
        break;
      case Channel::Kind::kOpenFailed:
        EndWorker();
        listener_->OnRouteEnd(OpenFailedEnd(event.error, url_));
        return;
      case Channel::Kind::kReadFailed: {
        EndWorker();
        RouteEnd end;
        end.closed = false;
        end.code = IDS_DOWNLOAD_INCOMPLETE;
        end.text = fw::FormatResourceString(IDS_DOWNLOAD_INCOMPLETE, {url_});
        listener_->OnRouteEnd(end);
        return;
      }
      case Channel::Kind::kEnd:
        EndWorker();
        listener_->OnRouteEnd(RouteEnd());
        return;
    }
  }
}

}  // namespace wexlor
