// Which route a transfer takes: the socket, which speaks TLS itself, unless
// the system sends HTTP through a proxy, which only WinInet knows; and the
// replies on the socket that WinInet takes further.
#pragma once

#include <optional>

#include "client-runtime/transfer/http_head.h"

namespace wexlor {

enum class RouteKind { kSocket, kWininet };

// The route that a transfer over HTTP or HTTPS starts on.
RouteKind FirstRoute();

// A server or proxy that asks for credentials, which WinInet lets the user
// enter.
bool WininetTakesOver(const HttpHead& head);

// Tests only: every transfer starts on `kind` while set, and with kSocket
// WinInet also counts as unavailable; nullopt restores the system's choice.
void SetRouteForTesting(std::optional<RouteKind> kind);

}  // namespace wexlor
