// What a request that could not be opened tells: WinInet's failures, and the
// socket route's TLS failures in WinInet's terms, as status and text.
#pragma once

#include <windows.h>

#include <string>

#include "client-runtime/transfer/fetch_route.h"

namespace wexlor {

// The status code (never 0) and the text (naming the server and the reason)
// of a transfer of `url` that could not be opened for `error`: a WinInet or
// system error, or kCredentialsRefused.
struct OpenFailure {
  long code;
  std::string text;
};
OpenFailure DescribeOpenFailure(DWORD error, const std::string& url);

// The end of such a request.
RouteEnd OpenFailedEnd(DWORD error, const std::string& url);

}  // namespace wexlor
