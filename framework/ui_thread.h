// A user-interface thread: its own message loop, with an idle handler.
#pragma once

#include <windows.h>

#include "framework/unique_resource.h"

namespace fw {

// Start() runs InitInstance() on a new thread; when that answers true the
// thread pumps messages until WM_QUIT, calling OnIdle() whenever its queue
// is empty; ExitInstance() runs last. An exception ends the work:
// OnUnhandledException() is told, then ExitInstance() runs all the same. The
// object must outlive the thread.
class UiThread {
 public:
  UiThread() = default;
  // NOTE: the thread must have ended (Wait) before the object goes.
  virtual ~UiThread() = default;
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // False (last error set) when the thread cannot be created or runs already.
  bool Start();

  // Waits up to `timeout_ms` for the thread to end; true when it has ended
  // (also when it never started).
  bool Wait(DWORD timeout_ms);

  bool running() const;

  // The thread's handle, null before Start(); closed with the object.
  HANDLE handle() const { return thread_.get(); }

 protected:
  // On the new thread: false ends the thread without a message loop.
  virtual bool InitInstance() = 0;
  // On the new thread, last; its value is the thread's exit code.
  virtual DWORD ExitInstance() { return 0; }
  // Queue empty; `count` counts calls since the last message. True asks to
  // be called again before waiting for the next message.
  virtual bool OnIdle(int count);
  // Every message before dispatch; true when it was consumed.
  virtual bool PreTranslateMessage(MSG* message);
  // On the thread, after an exception left InitInstance, the message loop or
  // a handler; the default traces it. NOTE: must not throw.
  virtual void OnUnhandledException(const char* what);

 private:
  static DWORD WINAPI ThreadMain(void* self);
  DWORD Run();
  void RunLoop();

  UniqueHandle thread_;
};

}  // namespace fw
