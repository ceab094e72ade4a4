/*
 * Admits a hosting page only when its address, as the browser reports it, matches an origin listed
 * in the machine-wide registry key. The list is read again at each check, and not at all when the
 * page has no usable address.
 */
#include "client-runtime/control/object_safety.h"

#include "client-runtime/control/hosting_browser.h"
#include "client-runtime/control/site_origin.h"
#include "framework/bstr.h"
#include "framework/com_ptr.h"
#include "framework/reg_key.h"

namespace wexlor {

std::vector<std::string> ReadDeploymentSites() {
  std::vector<std::string> sites;
  fw::RegKey key;
  if (FAILED(key.Open(HKEY_LOCAL_MACHINE, kDeploymentSitesKey, KEY_QUERY_VALUE))) return sites;
  std::string name;
  // The first failing index, normally the one past the last value, ends the list.
  for (DWORD index = 0; SUCCEEDED(key.EnumValue(index, &name)); ++index) {
    sites.push_back(name);
  }
  return sites;
}

std::string HostingPageAddress(IOleClientSite* site) {
  const fw::ComPtr<IWebBrowser2> browser = HostingBrowser(site);
  fw::UniqueBstr address;
  if (!browser || FAILED(browser->get_LocationURL(address.put())) || !address) return std::string();
  std::string narrow;
  if (!fw::NarrowExactly(address.get(), ::SysStringLen(address.get()), &narrow)) return "";
  return narrow;
}

bool HostedByDeploymentSite(IOleClientSite* site) {
  const std::string address = HostingPageAddress(site);
  return !address.empty() && PageAdmitted(address, ReadDeploymentSites());
}

}  // namespace wexlor
