// The page's "host" object: echo(text) prints a line; frameOpen tells
// whether the browser's frame window still exists; putBrowserProperty(name,
// value) stores a property in the browser, as an earlier page would have;
// wait(ms) dispatches the page's messages for `ms`; bannerPicture() names
// what the control's banner shows, so that two of them can be compared.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <oaidl.h>

#include "framework/com_object.h"
#include "framework/com_ptr.h"
#include "testing/page-host/page_windows.h"

namespace page_host {

class HostObject : public fw::UnknownImpl<IDispatch> {
 public:
  HostObject(const PageWindows& windows, IWebBrowser2* browser)
      : windows_(windows), browser_(browser) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT* arg_error) override;

 protected:
  void* FindInterface(REFIID iid) override;

 private:
  const PageWindows& windows_;
  const fw::ComPtr<IWebBrowser2> browser_;
};

}  // namespace page_host
