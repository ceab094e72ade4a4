// Waits that keep the calling thread's messages flowing.
#pragma once

#include <windows.h>

#include <functional>

namespace fw {

// Dispatches the thread's messages, sleeping in MsgWaitForMultipleObjects
// between them, until `done` answers true or `timeout_ms` has passed
// (INFINITE for no limit). Returns the last answer of `done`. A WM_QUIT is
// put back into the queue and ends the wait.
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeout_ms);

}  // namespace fw
