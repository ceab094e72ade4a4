// Hands out this process's RemoteObject for its class identifier, so that a
// control under test installs through the code linked into the test.
#pragma once

#include <windows.h>

#include "client-runtime/install/remote_object.h"
#include "framework/com_object.h"

namespace wexlor {

class RemoteObjectFactory : public fw::UnknownImpl<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    return outer ? CLASS_E_NOAGGREGATION : CRemoteObject::Create(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 protected:
  void* FindInterface(REFIID iid) override {
    return iid == IID_IUnknown || iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
  }
};

}  // namespace wexlor
