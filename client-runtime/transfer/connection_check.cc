/*
 * Tries a TCP connect on a detached thread while the caller keeps dispatching messages. Both sides
 * hold the CheckState through a shared_ptr, so it lasts until the later of them lets go. The
 * worker sets result and then done; the caller reads result, sets cancel and gives the worker a
 * short time to end.
 */
#include "client-runtime/transfer/connection_check.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "client-runtime/transfer/url_rules.h"
#include "framework/event_socket.h"
#include "framework/message_wait.h"
#include "framework/module.h"
#include "framework/unique_resource.h"

namespace wexlor {
namespace {

constexpr DWORD kWorkerEndWaitMs = 2000;

// Shared by the caller and the worker, which may outlive the call.
struct CheckState {
  std::string host;
  unsigned port = 0;
  fw::UniqueHandle cancel{::CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  fw::UniqueHandle done{::CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<int> result{-1};  // -1 running, 1 connected, 0 failed
};

}  // namespace

BOOL CheckConnection(const std::string& url, unsigned limit_seconds) {
  if (url.find('/') == std::string::npos) return FALSE;
  const HttpUrlParts parts = SplitHTTPURL(url);
  auto state = std::make_shared<CheckState>();
  if (!state->cancel || !state->done) return FALSE;
  state->host = parts.host;
  // An https URL without a written port takes kDefaultHttpsPort; otherwise the port from
  // SplitHTTPURL stands.
  state->port = parts.port_written || !IsHttpsUrl(url) ? parts.port : kDefaultHttpsPort;
  // The worker may outlive the call: the module stays while it runs.
  fw::Module::Lock();
  std::thread([state] {
    state->result = fw::ConnectCancellable(state->host, state->port, state->cancel.get(), INFINITE) == 0 ? 1 : 0;
    ::SetEvent(state->done.get());
    fw::Module::Unlock();
  }).detach();

  fw::WaitOptions options;
  options.handle = state->done.get();
  // Multiplied in 64 bits and capped below INFINITE, which would mean no limit: 4294968 seconds
  // become 4294967294 ms.
  options.timeout_ms = limit_seconds ? static_cast<DWORD>(std::min<ULONGLONG>(limit_seconds * 1000ULL, INFINITE - 1))
                                     : INFINITE;
  options.leave = fw::IsClosingMessage;
  fw::WaitWithMessages([&state] { return state->result != -1; }, options);
  // Read before the cancel below, so a connect still running (-1) counts as not connected,
  // whatever it reports later.
  const bool connected = state->result == 1;
  ::SetEvent(state->cancel.get());
  ::WaitForSingleObject(state->done.get(), kWorkerEndWaitMs);
  return connected ? TRUE : FALSE;
}

}  // namespace wexlor
