// Whether the page that hosts the control may script it and give it data:
// only pages of the administrator's deployment sites.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

namespace wexlor {

// Below HKEY_LOCAL_MACHINE only; each value name is an origin
// ("scheme://host", "scheme://host:port" or "scheme://*.domain"), data ignored.
inline constexpr char kDeploymentSitesKey[] = "Software\\Corvane\\DeploymentSites";

// The value names of kDeploymentSitesKey; empty when the key does not open.
std::vector<std::string> ReadDeploymentSites();

// The address of the page that holds `site`: the LocationURL of the browser
// that the site's IServiceProvider gives for SID_SWebBrowserApp, in the ANSI
// code page only when that keeps every character. Empty when there is no
// site, no browser or no address, or when the address has no exact ANSI form.
std::string HostingPageAddress(IOleClientSite* site);

// True when the hosting page's address belongs to a listed deployment site.
bool HostedByDeploymentSite(IOleClientSite* site);

}  // namespace wexlor
