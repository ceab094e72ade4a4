#include "testing/page-host/host_object.h"

#include <cstdio>

#include "framework/bstr.h"

namespace page_host {
namespace {

enum : DISPID { kEcho = 1, kFrameOpen = 2, kPutBrowserProperty = 3 };

}  // namespace

void* HostObject::FindInterface(REFIID iid) {
  return iid == IID_IUnknown || iid == IID_IDispatch ? static_cast<IDispatch*>(this) : nullptr;
}

HRESULT HostObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT HostObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (_wcsicmp(names[0], L"echo") == 0) {
    ids[0] = kEcho;
  } else if (_wcsicmp(names[0], L"frameOpen") == 0) {
    ids[0] = kFrameOpen;
  } else if (_wcsicmp(names[0], L"putBrowserProperty") == 0) {
    ids[0] = kPutBrowserProperty;
  } else {
    hr = DISP_E_UNKNOWNNAME;
  }
  return count > 1 ? DISP_E_UNKNOWNNAME : hr;
}

HRESULT HostObject::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO*, UINT* arg_error) {
  if (!params) return E_INVALIDARG;
  if (result) ::VariantInit(result);
  switch (id) {
    case kEcho: {
      if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      VARIANT text;
      ::VariantInit(&text);
      // Arguments arrive in reverse order; echo has one.
      if (FAILED(::VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR))) {
        if (arg_error) *arg_error = 0;
        return DISP_E_TYPEMISMATCH;
      }
      std::printf("%s\n", fw::FromBstr(text.bstrVal).c_str());
      std::fflush(stdout);
      ::VariantClear(&text);
      return S_OK;
    }
    case kFrameOpen:
      if (result) {
        result->vt = VT_BOOL;
        result->boolVal = windows_.frame_open() ? VARIANT_TRUE : VARIANT_FALSE;
      }
      return S_OK;
    case kPutBrowserProperty: {
      if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
      if (params->rgvarg[1].vt != VT_BSTR) {
        if (arg_error) *arg_error = 1;
        return DISP_E_TYPEMISMATCH;
      }
      if (!browser_) return E_UNEXPECTED;
      return browser_->PutProperty(params->rgvarg[1].bstrVal, params->rgvarg[0]);
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace page_host
