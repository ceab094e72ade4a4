/*
 * Serves a page's script as a late-bound object: GetIDsOfNames turns a member name into one of the
 * ids below, and Invoke switches on that id to do the work. Calls with one argument go through
 * OnlyArgument, which counts and converts it. Answers about the page are read at call time from
 * the PageWindows the object refers to, which must outlive it, and properties go straight to the
 * browser.
 */
#include "testing/page-host/host_object.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "framework/bstr.h"
#include "framework/hresult.h"
#include "framework/message_wait.h"
#include "framework/strings.h"
#include "framework/variant.h"
#include "testing/window_capture.h"

namespace page_host {
namespace {

enum : DISPID { kEcho = 1, kFrameOpen = 2, kPutBrowserProperty = 3, kWait = 4, kBannerPicture = 5 };

// The one argument of a call with one, as `type`.
HRESULT OnlyArgument(DISPPARAMS* params, VARTYPE type, fw::UniqueVariant* value, UINT* arg_error) {
  if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
  // Coerces rather than demands the type, so echo(5) prints "5" and wait("200") waits 200 ms.
  if (SUCCEEDED(::VariantChangeType(value->get(), &params->rgvarg[0], 0, type))) return S_OK;
  if (arg_error) *arg_error = 0;
  return DISP_E_TYPEMISMATCH;
}

// "<width>x<height>:<digest of the pixels>" of what the banner under `site`
// shows; "" without a banner.
std::string BannerPicture(HWND site) {
  const HWND banner = FindNamedDescendant(site, kBannerName);
  if (!banner) return std::string();
  const testing_support::WindowCapture capture(banner);
  uint64_t digest = 14695981039346656037ull;  // FNV-1a
  for (const uint32_t pixel : capture.Pixels({0, 0, capture.width(), capture.height()})) {
    // Mixes in a whole 32-bit pixel per step, not a byte, so the digest is only comparable with
    // others made here. The order of the pixels counts too: the same colours in other places give
    // another digest.
    digest = (digest ^ pixel) * 1099511628211ull;
  }
  return fw::FormatText("%dx%d:%016llx", capture.width(), capture.height(),
                        static_cast<unsigned long long>(digest));
}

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
  } else if (_wcsicmp(names[0], L"wait") == 0) {
    ids[0] = kWait;
  } else if (_wcsicmp(names[0], L"bannerPicture") == 0) {
    ids[0] = kBannerPicture;
  } else {
    hr = DISP_E_UNKNOWNNAME;
  }
  // Further names are those of arguments, and none is known here. Their ids stay DISPID_UNKNOWN,
  // and the call fails even when ids[0] was found.
  return count > 1 ? DISP_E_UNKNOWNNAME : hr;
}

HRESULT HostObject::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO*, UINT* arg_error) {
  if (!params) return E_INVALIDARG;
  // Done before the switch, so that a failing call, or one without a value such as echo, leaves
  // VT_EMPTY behind.
  if (result) ::VariantInit(result);
  switch (id) {
    case kEcho: {
      fw::UniqueVariant text;
      PROPAGATE_HR(OnlyArgument(params, VT_BSTR, &text, arg_error));
      std::printf("%s\n", fw::FromBstr(V_BSTR(text.get())).c_str());
      std::fflush(stdout);
      return S_OK;
    }
    case kWait: {
      fw::UniqueVariant ms;
      PROPAGATE_HR(OnlyArgument(params, VT_UI4, &ms, arg_error));
      // The condition never holds, so nothing the page does meanwhile shortens the wait.
      fw::PumpMessagesUntil([] { return false; }, V_UI4(ms.get()));
      return S_OK;
    }
    case kBannerPicture:
      if (result) {
        fw::UniqueBstr picture = fw::ToBstr(BannerPicture(windows_.site()));
        if (!picture) return E_OUTOFMEMORY;
        result->vt = VT_BSTR;
        // The caller now owns the string and frees it with the result.
        result->bstrVal = picture.release();
      }
      return S_OK;
    case kFrameOpen:
      if (result) {
        result->vt = VT_BOOL;
        result->boolVal = windows_.frame_open() ? VARIANT_TRUE : VARIANT_FALSE;
      }
      return S_OK;
    case kPutBrowserProperty: {
      if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
      // Arguments arrive last first: for putBrowserProperty("a", 5) the name is rgvarg[1] and the
      // value rgvarg[0]. The name must already be a string, while the value is passed on with
      // whatever type it has.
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
