#include "framework/message_wait.h"

namespace fw {
namespace {

bool IsSignaled(HANDLE handle) { return handle && ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

}  // namespace

bool IsQuitMessage(const MSG& message) { return message.message == WM_QUIT; }

bool IsClosingMessage(const MSG& message) {
  switch (message.message) {
    case WM_QUIT:
    case WM_DESTROY:
    case WM_NCDESTROY:
      return true;
    case WM_SYSCOMMAND:
      return (message.wParam & 0xFFF0) == SC_CLOSE;
    default:
      return false;
  }
}

WaitOutcome WaitWithMessages(const std::function<bool()>& done, const WaitOptions& options) {
  const ULONGLONG start = ::GetTickCount64();
  const HANDLE handle = options.handle;
  for (;;) {
    if (done()) return WaitOutcome::kDone;
    if (IsSignaled(handle)) return WaitOutcome::kSignaled;
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (options.leave && options.leave(message)) return WaitOutcome::kLeft;
      // Removes the message just looked at: the first of its kind for its
      // window (for any window and the thread when it has none).
      if (!::PeekMessageA(&message, message.hwnd, message.message, message.message, PM_REMOVE)) {
        continue;
      }
      if (!options.hook || !options.hook(&message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
      }
      if (done()) return WaitOutcome::kDone;
      if (IsSignaled(handle)) return WaitOutcome::kSignaled;
    }
    DWORD wait = INFINITE;
    if (options.timeout_ms != INFINITE) {
      const ULONGLONG elapsed = ::GetTickCount64() - start;
      if (elapsed >= options.timeout_ms) return done() ? WaitOutcome::kDone : WaitOutcome::kTimedOut;
      wait = static_cast<DWORD>(options.timeout_ms - elapsed);
    }
    ::MsgWaitForMultipleObjectsEx(handle ? 1 : 0, handle ? &handle : nullptr, wait, QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
  }
}

bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeout_ms, const MessageFilter& leave) {
  WaitOptions options;
  options.timeout_ms = timeout_ms;
  options.leave = leave;
  return WaitWithMessages(done, options) == WaitOutcome::kDone || done();
}

}  // namespace fw
