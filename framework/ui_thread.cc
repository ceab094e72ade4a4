/*
 * Runs a Win32 message loop on a thread of its own. Start() passes the object to ThreadMain(),
 * which enters Run(); that wraps RunLoop() in the exception boundary and returns the value of
 * ExitInstance() as the exit code.
 */
#include "framework/ui_thread.h"

#include <exception>
#include <string>

namespace fw {

bool UiThread::Start() {
  // The handle stays set after the thread ends, so a second Start() fails even then.
  if (thread_) {
    ::SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  thread_.reset(::CreateThread(nullptr, 0, &UiThread::ThreadMain, this, 0, nullptr));
  return static_cast<bool>(thread_);
}

bool UiThread::Wait(DWORD timeout_ms) {
  return !thread_ || ::WaitForSingleObject(thread_.get(), timeout_ms) == WAIT_OBJECT_0;
}

bool UiThread::running() const {
  return thread_ && ::WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT;
}

bool UiThread::OnIdle(int) { return false; }

bool UiThread::PreTranslateMessage(MSG*) { return false; }

void UiThread::OnUnhandledException(const char* what) {
  ::OutputDebugStringA((std::string("UiThread: unhandled exception: ") + what + "\n").c_str());
}

DWORD WINAPI UiThread::ThreadMain(void* self) { return static_cast<UiThread*>(self)->Run(); }

DWORD UiThread::Run() {
  try {
    RunLoop();
  } catch (const std::exception& e) {
    OnUnhandledException(e.what());
  } catch (...) {
    OnUnhandledException("unknown");
  }
  return ExitInstance();
}

void UiThread::RunLoop() {
  if (InitInstance()) {
    MSG message;
    int idle_count = 0;
    for (;;) {
      // PM_NOREMOVE leaves the message for GetMessageA. If OnIdle() answers true, true, false, it
      // gets 0, 1, 2 and the thread then blocks below.
      while (!::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!OnIdle(idle_count++)) break;
      }
      const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
      // 0 means WM_QUIT and -1 an error; both end the loop.
      if (got == 0 || got == -1) break;
      idle_count = 0;
      if (PreTranslateMessage(&message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
  }
}

}  // namespace fw
