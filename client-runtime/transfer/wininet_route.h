// The WinInet route: each request runs on a worker thread with the shared
// WinInet fetcher (or one of its own while another download holds that),
// and what it reads comes back to the job's thread through a bounded queue.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "client-runtime/transfer/fetch_route.h"
#include "framework/event_socket.h"
#include "framework/ui_thread.h"

namespace wexlor {

// Body bytes a worker may queue before it waits for the job's thread.
inline constexpr size_t kWininetQueueLimit = 8 * 1024 * 1024;

class WininetRoute : public FetchRoute {
 public:
  // Not owned: `listener` outlives the route.
  WininetRoute(std::string url, RouteListener* listener);
  ~WininetRoute() override;

  bool Request(const std::string& extra_headers) override;
  // A worker that waits for a server is left to end by itself; it holds a
  // lock on the module until then, so that the DLL stays loaded.
  void Stop() override;
  // WinInet takes chunked framing apart itself.
  bool DecodesChunks() const override { return true; }

  struct Channel;

 private:
  class Wakeup : public fw::EventSocket {
   public:
    explicit Wakeup(WininetRoute* route) : route_(route) {}

   protected:
    void OnNotify(WPARAM) override { route_->Drain(); }

   private:
    WininetRoute* route_;
  };

  // On the job's thread: tells the listener what the worker queued.
  void Drain();
  // After the worker's last event: it is ending, and goes with its lock.
  void EndWorker();

  std::string url_;
  RouteListener* listener_;
  Wakeup wakeup_;
  std::shared_ptr<Channel> channel_;  // of the request under way
  std::unique_ptr<fw::UiThread> worker_;
};

}  // namespace wexlor
