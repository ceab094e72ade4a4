/*
 * FirstRoute reads the seam on each call and asks the system about a proxy only when no route is
 * forced.
 */
#include "client-runtime/transfer/route_choice.h"

#include "client-runtime/transfer/wininet_fetcher.h"
#include "framework/test_seam.h"

namespace wexlor {
namespace {

fw::TestSeam<std::optional<RouteKind>> g_route_seam;

}  // namespace

RouteKind FirstRoute() {
  const std::optional<RouteKind> forced = g_route_seam.Get();
  if (forced) return *forced;
  return SystemUsesProxy() ? RouteKind::kWininet : RouteKind::kSocket;
}

bool WininetTakesOver(const HttpHead& head) { return head.status == 401 || head.status == 407; }

void SetRouteForTesting(std::optional<RouteKind> kind) {
  g_route_seam.Set(kind);
  // An empty optional compares unequal to kSocket, so nullopt also ends WinInet's unavailability.
  SetWininetUnavailableForTesting(kind == RouteKind::kSocket);
}

}  // namespace wexlor
