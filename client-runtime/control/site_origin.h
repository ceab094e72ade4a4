// Whether a page's address belongs to a listed deployment site. Portable:
// no Windows header, tested natively.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexlor {

// scheme://host[:port], lower case; `port` is the scheme's default port when
// none is written (0 for a scheme without one).
struct Origin {
  std::string scheme;
  std::string host;
  unsigned port = 0;
  // Listed origins only: "*.example.com" stands for every subdomain of
  // `host` ("example.com"), not for the host itself.
  bool subdomains = false;
};

// The origin of a page address: scheme, "//", an authority without user
// information, then the end or a path, query or fragment. Null when the
// address is not of that form (no host, a bad port, user information,
// characters that do not belong in a host name).
std::optional<Origin> PageOrigin(std::string_view url);

// A listed site: exactly "scheme://host" or "scheme://host:port", where the
// host may start with the label "*.". Null when `name` is not of that form.
std::optional<Origin> ListedOrigin(std::string_view name);

// True when `page` equals a listed origin in scheme, host and port. A host
// with a non-ASCII character matches only an identical listed name, never a
// wildcard entry.
bool OriginAdmitted(const Origin& page, const Origin& listed);

// True when the page at `url` belongs to one of the `listed` site names;
// names that are not origins admit nothing.
bool PageAdmitted(std::string_view url, const std::vector<std::string>& listed);

}  // namespace wexlor
