/*
 * Gets the hosting browser by asking the client site for its service provider, and reads string
 * properties from that browser, with a null pointer or an empty string standing for "not
 * available".
 */
#include "client-runtime/control/hosting_browser.h"

#include <servprov.h>
#include <shlguid.h>

#include <new>

#include "framework/bstr.h"
#include "framework/variant.h"

namespace wexlor {

fw::ComPtr<IWebBrowser2> HostingBrowser(IOleClientSite* site) {
  fw::ComPtr<IWebBrowser2> browser;
  if (!site) return browser;
  fw::ComPtr<IServiceProvider> services;
  if (FAILED(fw::ComPtr<IOleClientSite>(site).Query(&services)) ||
      FAILED(services->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, browser.put_void()))) {
    browser.reset();
  }
  return browser;
}

std::string ReadBrowserProperty(IOleClientSite* site, const std::string& name) {
  const fw::ComPtr<IWebBrowser2> browser = HostingBrowser(site);
  if (!browser) return std::string();
  const fw::UniqueBstr wide_name = fw::ToBstr(name);
  // Throws because an empty result would look to the caller like a property that the page never
  // set.
  if (!wide_name) throw std::bad_alloc();
  fw::UniqueVariant value;
  if (FAILED(browser->GetProperty(wide_name.get(), value.put())) || value.vt() != VT_BSTR) return std::string();
  return fw::FromBstr(V_BSTR(value.get()));
}

}  // namespace wexlor
