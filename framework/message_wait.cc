#include "framework/message_wait.h"

namespace fw {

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

bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeout_ms,
                       const MessageFilter& leave) {
  const ULONGLONG start = ::GetTickCount64();
  while (!done()) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (leave(message)) return done();
      // Removes the message just looked at: the first of its kind for its
      // window (for any window and the thread when it has none).
      if (!::PeekMessageA(&message, message.hwnd, message.message, message.message, PM_REMOVE)) {
        continue;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
      if (done()) return true;
    }
    DWORD wait = INFINITE;
    if (timeout_ms != INFINITE) {
      const ULONGLONG elapsed = ::GetTickCount64() - start;
      if (elapsed >= timeout_ms) return done();
      wait = static_cast<DWORD>(timeout_ms - elapsed);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
  }
  return true;
}

}  // namespace fw
