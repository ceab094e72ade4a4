// The browser that hosts the control, reached through the control's client
// site, and the properties that pages store in it.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <ocidl.h>

#include <string>

#include "framework/com_ptr.h"

namespace wexlor {

// The browser that the site's IServiceProvider gives for SID_SWebBrowserApp;
// null when there is no site, no service provider or no browser.
fw::ComPtr<IWebBrowser2> HostingBrowser(IOleClientSite* site);

// The browser property `name` (IWebBrowser2::GetProperty) when it holds a
// string; "" when there is no browser, no such property or another type.
std::string ReadBrowserProperty(IOleClientSite* site, const std::string& name);

}  // namespace wexlor
