/*
 * Builds the nested windows of a browser page and activates a control inside the innermost one.
 * PageWindows::Create makes the frame, optionally a document view, and the site, all sharing a
 * window procedure that passes a new size down the chain. EmbeddedControl::Embed then gives the
 * control a site and a browser and activates it over the site window; Leave undoes this in
 * reverse. ControlIsSafe and FindNamedDescendant stand alone and keep no state.
 */
#include "testing/page-host/page_windows.h"

#include <objsafe.h>

#include "framework/hresult.h"

namespace page_host {
namespace {

constexpr char kFrameClass[] = "PageHostFrame";
constexpr char kSiteClass[] = "PageHostSite";

// Children fill their parent's client area.
LRESULT CALLBACK FillingWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // MoveWindow sends WM_SIZE to a child whose size changes, so resizing the frame reaches the
  // view, the site and the control's window in turn.
  if (message == WM_SIZE) {
    for (HWND child = ::GetWindow(window, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      ::MoveWindow(child, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
    }
    return 0;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

bool RegisterWindowClass(const char* name) {
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &FillingWindowProc;
  window_class.hInstance = ::GetModuleHandleA(nullptr);
  window_class.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = name;
  // A class left from an earlier Create in this process is as good as a new one.
  return ::RegisterClassExA(&window_class) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateChild(const char* window_class, HWND parent) {
  RECT client = {};
  ::GetClientRect(parent, &client);
  return ::CreateWindowExA(0, window_class, nullptr,
                           WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                           client.right, client.bottom, parent, nullptr,
                           ::GetModuleHandleA(nullptr), nullptr);
}

}  // namespace

PageWindows::~PageWindows() {
  // The frame may already be gone, closed during the run. Destroying it takes the view and the
  // site along, as they are its descendants.
  if (frame_open()) ::DestroyWindow(frame_);
}

bool PageWindows::Create(bool with_document_view) {
  if (!RegisterWindowClass(kFrameClass) || !RegisterWindowClass(kDocumentViewClass) ||
      !RegisterWindowClass(kSiteClass)) {
    return false;
  }
  // Created hidden and shown only when the windows inside it exist. When a later step fails, the
  // destructor removes the frame.
  frame_ = ::CreateWindowExA(0, kFrameClass, "Page host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                             CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, nullptr,
                             ::GetModuleHandleA(nullptr), nullptr);
  if (!frame_) return false;
  HWND site_parent = frame_;
  if (with_document_view) {
    view_ = CreateChild(kDocumentViewClass, frame_);
    if (!view_) return false;
    site_parent = view_;
  }
  site_ = CreateChild(kSiteClass, site_parent);
  if (!site_) return false;
  ::ShowWindow(frame_, SW_SHOW);
  return true;
}

HRESULT EmbeddedControl::Embed(IUnknown* control, const PageWindows& windows,
                               const std::string& location) {
  // Lets go of a control embedded earlier, so that Embed can be called again.
  Leave();
  fw::ComPtr<IOleObject> object;
  PROPAGATE_HR(fw::ComPtr<IUnknown>(control).Query(&object));
  browser_.attach(new PageBrowser(location, windows.frame()));
  // Takes the browser just made, since the control may ask its site for services as soon as it is
  // attached.
  site_.attach(new ControlSite(windows.site(), windows.frame(), browser_.get()));
  PROPAGATE_HR(object->SetClientSite(static_cast<IOleClientSite*>(site_.get())));
  // Set only once the control has accepted the site, so that Leave closes and detaches only a
  // control that was attached. If the activation below fails, Leave still has that to do.
  control_ = object;
  RECT position = {};
  ::GetClientRect(windows.site(), &position);
  return control_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                          static_cast<IOleClientSite*>(site_.get()), 0, windows.site(), &position);
}

void EmbeddedControl::Leave() {
  if (control_) {
    // Closing comes first, while the control can still call its site. It is then detached, and
    // only after that are the site and the browser released.
    control_->Close(OLECLOSE_NOSAVE);
    control_->SetClientSite(nullptr);
    control_.reset();
  }
  site_.reset();
  browser_.reset();
}

bool ControlIsSafe(IUnknown* control) {
  fw::ComPtr<IObjectSafety> safety;
  // NOTE: objsafe.h declares no __uuidof for IObjectSafety.
  if (FAILED(control->QueryInterface(IID_IObjectSafety, safety.put_void()))) return false;
  // Scripting the control and feeding it parameters from the page are separate promises, and both
  // are required.
  const struct {
    const IID& iid;
    DWORD option;
  } requests[] = {
      {IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER},
      {IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA},
  };
  for (const auto& request : requests) {
    DWORD supported = 0, enabled = 0;
    // Support alone is not enough: the option must also be switched on. The first argument after
    // the interface is the mask of options to change, the second their new values, so other
    // options stay as they are.
    if (FAILED(safety->GetInterfaceSafetyOptions(request.iid, &supported, &enabled)) ||
        !(supported & request.option) ||
        FAILED(safety->SetInterfaceSafetyOptions(request.iid, request.option, request.option))) {
      return false;
    }
  }
  return true;
}

HWND FindNamedDescendant(HWND parent, const char* name) {
  // Goes depth first: a match deep inside the first child is found before the second child itself
  // is looked at.
  for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    // Holds 63 characters, so a longer name would never match.
    char text[64] = {};
    ::GetWindowTextA(child, text, sizeof(text));
    if (lstrcmpA(text, name) == 0) return child;
    if (const HWND found = FindNamedDescendant(child, name)) return found;
  }
  return nullptr;
}

}  // namespace page_host
