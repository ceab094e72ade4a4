// Which page addresses the deployment site list admits.
#include "client-runtime/control/site_origin.h"

#include <gtest/gtest.h>

namespace wexlor {
namespace {

const std::vector<std::string> kSites = {
    "https://deploy.example.com",
    "http://intranet.corp:8080",
    "HTTPS://*.Example.ORG",
    "http://[::1]:81",
    "http://build_server",
    // Not origins: admit nothing.
    "https://paths.example.net/",
    "https://user@people.example.net",
    "deploy.example.info",
    "https://*.",
    "https://bad port.example.net:99999",
};

struct Case {
  const char* url;
  bool admitted;
};

TEST(SiteOriginTest, AdmitsExactlyTheListedOrigins) {
  const Case cases[] = {
      // Listed origins, with any path, query or fragment and any letter case.
      {"https://deploy.example.com/", true},
      {"https://deploy.example.com", true},
      {"HTTPS://DEPLOY.Example.com/setup/page.html?x=1#top", true},
      {"https://deploy.example.com:443/page", true},
      {"https://deploy.example.com\\page", true},
      {"http://intranet.corp:8080/index.html", true},
      {"http://[::1]:81/", true},
      {"http://BUILD_server/setup", true},
      // Another scheme or port on a listed host.
      {"http://deploy.example.com/", false},
      {"https://deploy.example.com:8443/", false},
      {"http://intranet.corp/", false},
      {"http://intranet.corp:80/", false},
      // Substrings, prefixes and suffixes of a listed host.
      {"https://deploy.example.com.evil.net/", false},
      {"https://evildeploy.example.com/", false},
      {"https://eploy.example.com/", false},
      {"https://x.deploy.example.com/", false},
      {"https://deploy.example.co/", false},
      {"https://evil.net/https://deploy.example.com/", false},
      {"https://evil.net/?https://deploy.example.com", false},
      // User information tricks, also for a listed host.
      {"https://deploy.example.com@evil.net/", false},
      {"https://deploy.example.com:443@evil.net/", false},
      {"https://user:pw@deploy.example.com/", false},
      // Subdomains of a wildcard entry, not the parent itself.
      {"https://www.example.org/", true},
      {"https://a.b.example.org/page", true},
      {"https://example.org/", false},
      {"https://badexample.org/", false},
      {"http://www.example.org/", false},
      // Entries that are not origins admit nothing.
      {"https://paths.example.net/", false},
      {"https://people.example.net/", false},
      {"https://deploy.example.info/", false},
      // Addresses without an origin.
      {"", false},
      {"about:blank", false},
      {"file:///C:/pages/setup.html", false},
      {"https:///page", false},
      {"https://deploy.example.com:/", false},
      {"https://deploy.example.com:0443/", false},
      {"https://deploy.example.com:65536/", false},
      {"https://deploy.example.com:-1/", false},
      {"https://deploy..example.com/", false},
      {"https://deploy.example.com%2fevil.net/", false},
      {"https://deploy.example.com evil.net/", false},
      {"javascript://deploy.example.com/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageAdmitted(c.url, kSites), c.admitted) << c.url;
  }
}

// Hosts with non-ASCII characters (bytes of the page's code page) match only
// the very name listed, never a wildcard entry.
TEST(SiteOriginTest, NonAsciiHostsMatchOnlyIdenticalNames) {
  const std::vector<std::string> sites = {"https://deploy.example.com", "https://*.example.org",
                                          "https://d\xE9ploy.example.net"};
  const Case cases[] = {
      {"https://d\xE9ploy.example.net/", true},
      {"https://D\xE9PLOY.example.net/", true},
      {"https://deploy.example.net/", false},
      {"https://d\xC9ploy.example.net/", false},
      {"https://d\xE9ploy.example.com/", false},
      {"https://\xE9.example.org/", false},
      {"https://www.ex\xE0mple.org/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PageAdmitted(c.url, sites), c.admitted) << c.url;
}

TEST(SiteOriginTest, DefaultPortsStandInForUnwrittenOnes) {
  const struct {
    const char* url;
    unsigned port;
  } cases[] = {
      {"http://a.example/", 80},
      {"https://a.example/", 443},
      {"ftp://a.example/", 21},
      {"gopher://a.example/", 0},
      {"http://a.example:8080/", 8080},
  };
  for (const auto& c : cases) {
    const std::optional<Origin> origin = PageOrigin(c.url);
    ASSERT_TRUE(origin) << c.url;
    EXPECT_EQ(origin->port, c.port) << c.url;
  }
  EXPECT_TRUE(PageAdmitted("http://a.example:80/", {"http://a.example"}));
  EXPECT_TRUE(PageAdmitted("http://a.example/", {"http://a.example:80"}));
}

TEST(SiteOriginTest, EmptyListAdmitsNothing) {
  EXPECT_FALSE(PageAdmitted("https://deploy.example.com/", {}));
}

}  // namespace
}  // namespace wexlor
