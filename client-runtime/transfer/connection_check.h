// Whether a TCP connection can be opened to the server that a URL names,
// without sending anything.
#pragma once

#include <windows.h>

#include <string>

namespace wexlor {

// TRUE when a connection to the host and port of `url` succeeds. The connect
// runs on a worker thread while the calling thread's messages are dispatched;
// after `limit_seconds` (0: no limit, the network stack decides) it is
// cancelled. A closing message (WM_QUIT, WM_DESTROY, WM_NCDESTROY, SC_CLOSE)
// ends the wait with FALSE and stays queued. FALSE for a URL without "/".
BOOL CheckConnection(const std::string& url, unsigned limit_seconds);

}  // namespace wexlor
