#include "transfer/connection_check.h"

#include <atomic>
#include <memory>
#include <thread>

#include "framework/event_socket.h"
#include "framework/module.h"
#include "framework/unique_resource.h"
#include "transfer/url_rules.h"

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

bool IsClosingMessage(const MSG& message) {
  return message.message == WM_QUIT || message.message == WM_DESTROY || message.message == WM_NCDESTROY ||
         (message.message == WM_SYSCOMMAND && (message.wParam & 0xFFF0) == SC_CLOSE);
}

}  // namespace

BOOL CheckConnection(const std::string& url, unsigned limit_seconds) {
  if (url.find('/') == std::string::npos) return FALSE;
  const HttpUrlParts parts = SplitHTTPURL(url);
  auto state = std::make_shared<CheckState>();
  if (!state->cancel || !state->done) return FALSE;
  state->host = parts.host;
  state->port = parts.port_written || !IsHttpsUrl(url) ? parts.port : kDefaultHttpsPort;
  // The worker may outlive the call: the module stays while it runs.
  fw::Module::Lock();
  std::thread([state] {
    state->result = fw::ConnectCancellable(state->host, state->port, state->cancel.get(), INFINITE) == 0 ? 1 : 0;
    ::SetEvent(state->done.get());
    fw::Module::Unlock();
  }).detach();

  const ULONGLONG start = ::GetTickCount64();
  const ULONGLONG limit_ms = static_cast<ULONGLONG>(limit_seconds) * 1000;
  while (state->result == -1) {
    MSG message;
    if (::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (IsClosingMessage(message)) break;
      if (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
      }
      continue;
    }
    DWORD wait = INFINITE;
    if (limit_ms) {
      const ULONGLONG elapsed = ::GetTickCount64() - start;
      if (elapsed >= limit_ms) {
        ::SetEvent(state->cancel.get());
      } else {
        wait = static_cast<DWORD>(limit_ms - elapsed);
      }
    }
    const HANDLE done = state->done.get();
    ::MsgWaitForMultipleObjects(1, &done, FALSE, wait, QS_ALLINPUT);
  }
  const bool connected = state->result == 1;
  ::SetEvent(state->cancel.get());
  ::WaitForSingleObject(state->done.get(), kWorkerEndWaitMs);
  return connected ? TRUE : FALSE;
}

}  // namespace wexlor
