/*
 * Answers the few browser calls the host supports: the address comes from the constructor, Quit
 * destroys the frame window, and properties are VARIANT copies owned by the object.
 */
#include "testing/page-host/browser.h"

#include "framework/bstr.h"

namespace page_host {

PageBrowser::PageBrowser(const std::string& location, HWND frame)
    : location_(location), frame_(frame) {}

PageBrowser::~PageBrowser() {
  for (auto& property : properties_) ::VariantClear(&property.second);
}

void* PageBrowser::FindInterface(REFIID iid) {
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser ||
      iid == IID_IWebBrowserApp || iid == IID_IWebBrowser2) {
    return static_cast<IWebBrowser2*>(this);
  }
  return nullptr;
}

HRESULT PageBrowser::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT PageBrowser::get_LocationURL(BSTR* url) { return fw::ReturnBstr(location_, url); }

HRESULT PageBrowser::Quit() {
  if (::IsWindow(frame_)) ::DestroyWindow(frame_);
  return S_OK;
}

HRESULT PageBrowser::PutProperty(BSTR name, VARIANT value) {
  VARIANT copy;
  ::VariantInit(&copy);
  // Copying into a local first leaves the old property as it was when the copy fails.
  const HRESULT hr = ::VariantCopy(&copy, &value);
  if (FAILED(hr)) return hr;
  VARIANT& stored = properties_[std::wstring(name ? name : L"")];
  ::VariantClear(&stored);
  // The struct assignment hands the copy's contents to the map, so `copy` must not be cleared
  // afterwards.
  stored = copy;
  return S_OK;
}

HRESULT PageBrowser::GetProperty(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  ::VariantInit(value);
  // A lookup with find adds no entry for an unknown name; a null name reads the same entry as "".
  const auto found = properties_.find(std::wstring(name ? name : L""));
  return found == properties_.end() ? S_OK : ::VariantCopy(value, &found->second);
}

}  // namespace page_host
