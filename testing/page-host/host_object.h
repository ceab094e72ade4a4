// The page's "host" object: echo(text) prints a line; frameOpen tells
// whether the browser's frame window still exists.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "framework/com_object.h"
#include "testing/page-host/page_windows.h"

namespace page_host {

class HostObject : public fw::UnknownImpl<IDispatch> {
 public:
  explicit HostObject(const PageWindows& windows) : windows_(windows) {}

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
};

}  // namespace page_host
