/*
 * Lets one object play the parts a hosted control expects around it: client site, in-place site,
 * in-place frame and service provider. The control learns its window and rectangles from GetWindow
 * and GetWindowContext, and reaches the browser through QueryService. The activation callbacks
 * only keep two flags up to date.
 */
#include "testing/page-host/control_site.h"

#include <shlguid.h>

namespace page_host {

ControlSite::ControlSite(HWND site_window, HWND frame, IWebBrowser2* browser)
    : site_window_(site_window), frame_(frame), browser_(browser) {}

void* ControlSite::FindInterface(REFIID iid) {
  // Each base has its own vtable pointer, so the cast has to name the interface asked for before
  // the result becomes a void*. IUnknown goes through the same base each time, as COM identity
  // requires.
  if (iid == IID_IUnknown || iid == IID_IOleClientSite) return static_cast<IOleClientSite*>(this);
  if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
    return static_cast<IOleInPlaceSite*>(this);
  }
  if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
    return static_cast<IOleInPlaceFrame*>(this);
  }
  if (iid == IID_IServiceProvider) return static_cast<IServiceProvider*>(this);
  return nullptr;
}

HRESULT ControlSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT ControlSite::GetContainer(IOleContainer** container) {
  if (container) *container = nullptr;
  return E_NOINTERFACE;
}

HRESULT ControlSite::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = site_window_;
  return S_OK;
}

HRESULT ControlSite::OnInPlaceActivate() {
  in_place_active_ = true;
  return S_OK;
}

HRESULT ControlSite::OnUIActivate() {
  ui_active_ = true;
  return S_OK;
}

HRESULT ControlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                      LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  if (!frame || !document || !position || !clip || !info) return E_POINTER;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  // The caller releases the frame pointer it receives, so that pointer needs a reference of its
  // own.
  AddRef();
  *document = nullptr;
  ::GetClientRect(site_window_, position);
  *clip = *position;
  info->fMDIApp = FALSE;
  info->hwndFrame = frame_;
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

HRESULT ControlSite::OnUIDeactivate(BOOL) {
  ui_active_ = false;
  return S_OK;
}

HRESULT ControlSite::OnInPlaceDeactivate() {
  in_place_active_ = false;
  return S_OK;
}

HRESULT ControlSite::QueryService(REFGUID service, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Only the service id is checked here; the browser's QueryInterface decides on iid and sets
  // `out`.
  if (service != SID_SWebBrowserApp || !browser_) return E_NOINTERFACE;
  return browser_->QueryInterface(iid, out);
}

}  // namespace page_host
