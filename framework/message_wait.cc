#include "framework/message_wait.h"

namespace fw {

bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  const ULONGLONG start = ::GetTickCount64();
  while (!done()) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return done();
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
