// Waits that keep the calling thread's messages flowing.
#pragma once

#include <windows.h>

#include <functional>

namespace fw {

// Answers whether a waiting message ends the wait and stays in the queue
// for the thread's own loop.
using MessageFilter = std::function<bool(const MSG&)>;

// Whether `message` is WM_QUIT.
bool IsQuitMessage(const MSG& message);

// Whether `message` closes the thread's windows or ends its loop: WM_QUIT,
// WM_DESTROY, WM_NCDESTROY or an SC_CLOSE command.
bool IsClosingMessage(const MSG& message);

// Dispatches the thread's messages, sleeping in MsgWaitForMultipleObjects
// between them, until `done` answers true or `timeout_ms` has passed
// (INFINITE for no limit). Returns the last answer of `done`. A message that
// `leave` accepts is not removed and ends the wait.
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeout_ms,
                       const MessageFilter& leave = IsQuitMessage);

}  // namespace fw
