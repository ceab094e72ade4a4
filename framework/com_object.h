// COM object base: reference counting, an interface table made of the
// implemented interfaces, and IDispatch from the module's type library.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <new>

#include "framework/module.h"

namespace fw {

// IDispatch of the dual interface Itf, answered from its type info.
template <typename Itf>
class DispatchImpl : public Itf {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeInfo* info = Module::TypeInfoOf(__uuidof(Itf));
    if (!info) return TYPE_E_CANTLOADLIBRARY;
    info->AddRef();
    *out = info;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    ITypeInfo* info = Module::TypeInfoOf(__uuidof(Itf));
    if (!info) return TYPE_E_CANTLOADLIBRARY;
    return ::DispGetIDsOfNames(info, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* error, UINT* arg_error) override {
    ITypeInfo* info = Module::TypeInfoOf(__uuidof(Itf));
    if (!info) return TYPE_E_CANTLOADLIBRARY;
    return ::DispInvoke(static_cast<Itf*>(this), info, id, flags, params, result, error, arg_error);
  }
};

// IUnknown for an object implementing the interfaces Itfs: reference
// counting and QueryInterface over FindInterface. Objects start with one
// reference and hold a module lock while alive.
template <typename... Itfs>
class UnknownImpl : public Itfs... {
 public:
  UnknownImpl() { Module::Lock(); }
  virtual ~UnknownImpl() { Module::Unlock(); }
  UnknownImpl(const UnknownImpl&) = delete;
  UnknownImpl& operator=(const UnknownImpl&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = FindInterface(iid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG refs = ::InterlockedDecrement(&refs_);
    if (refs == 0) delete this;
    return refs;
  }

 protected:
  // The interface pointer answering `iid` (not yet AddRef'd); null for none.
  virtual void* FindInterface(REFIID iid) = 0;

 private:
  LONG refs_ = 1;
};

// Class factory entry for an UnknownImpl-based Derived: a new object queried
// for `iid`.
template <typename Derived>
HRESULT CreateComObject(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Derived* object = nullptr;
  try {
    object = new Derived();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

// Derived implements the dual interface Itf and any further interfaces in
// Extra; QueryInterface also answers IUnknown and IDispatch with Itf.
template <typename Derived, typename Itf, typename... Extra>
class ComObject : public UnknownImpl<DispatchImpl<Itf>, Extra...> {
 public:
  static HRESULT Create(REFIID iid, void** out) { return CreateComObject<Derived>(iid, out); }

 protected:
  void* FindInterface(REFIID iid) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(Itf)) {
      return static_cast<Itf*>(this);
    }
    void* found = nullptr;
    ((iid == __uuidof(Extra) ? (void)(found = static_cast<Extra*>(this)) : (void)0), ...);
    return found;
  }
};

}  // namespace fw
