// Waits that keep the calling thread's messages flowing.
#pragma once

#include <windows.h>

#include <functional>

namespace fw {

// Answers whether a waiting message ends the wait and stays in the queue
// for the thread's own loop.
using MessageFilter = std::function<bool(const MSG&)>;

// Takes a removed message before TranslateMessage and DispatchMessage; true
// when it was handled (for example by IsDialogMessage).
using MessageHook = std::function<bool(MSG*)>;

// Whether `message` is WM_QUIT.
bool IsQuitMessage(const MSG& message);

// Whether `message` closes the thread's windows or ends its loop: WM_QUIT,
// WM_DESTROY, WM_NCDESTROY or an SC_CLOSE command.
bool IsClosingMessage(const MSG& message);

enum class WaitOutcome {
  kDone,      // `done` answered true
  kSignaled,  // the handle waited on was signalled
  kLeft,      // a message that `leave` accepts waits in the queue
  kTimedOut,
};

struct WaitOptions {
  HANDLE handle = nullptr;        // also ends the wait when signalled; may be null
  DWORD timeout_ms = INFINITE;    // INFINITE for no limit
  MessageFilter leave = IsQuitMessage;
  MessageHook hook;               // may be empty
};

// Dispatches the thread's messages, sleeping in MsgWaitForMultipleObjects
// between them, until `done` answers true or one of `options` ends the wait.
// Each message is removed only after it was looked at, so a message that
// `leave` accepts is never taken from the queue.
WaitOutcome WaitWithMessages(const std::function<bool()>& done, const WaitOptions& options);

// WaitWithMessages without a handle: the last answer of `done`.
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeout_ms,
                       const MessageFilter& leave = IsQuitMessage);

}  // namespace fw
