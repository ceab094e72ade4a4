/*
 * Carries an ActiveX control through its life in a container: activation in place, drawing,
 * sizing, and persistence that stores nothing. The container supplies a client site through
 * SetClientSite, QuickActivate or DoVerb, and InPlaceActivate asks it for the in-place site,
 * creates or reuses the window and takes UI activation if wanted. InPlaceDeactivate undoes these
 * steps and also cleans up when window setup fails. WindowProc finds the object through the
 * pointer in GWLP_USERDATA and keeps window_ in step with the window's creation and destruction.
 */
#include "framework/activex/activex_control.h"

#include "framework/hresult.h"
#include "framework/module.h"

namespace fw {
namespace {

constexpr char kWindowClass[] = "fw.ActiveXControl";
// The extent before a container sets one: 400 x 300 pixels at 96 dpi.
constexpr SIZEL kDefaultExtent = {400 * 2540 / 96, 300 * 2540 / 96};

bool RegisterWindowClass(WNDPROC procedure) {
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof(window_class);
  // The two redraw styles invalidate the whole window when its size changes, so OnDraw can lay
  // everything out anew. Without CS_DBLCLKS no double-click messages would arrive.
  window_class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = Module::instance();
  window_class.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  window_class.lpszClassName = kWindowClass;
  // Each window creation registers the class again, so finding it already there counts as success.
  return ::RegisterClassExA(&window_class) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// Extents are in HIMETRIC, units of 0.01 mm with 2540 to the inch; integer division makes the
// default 10583 by 7937.
ActiveXControl::ActiveXControl() : extent_(kDefaultExtent) {}

// NOTE: by now the derived class is gone; a window it left goes without
// reaching its message handling.
ActiveXControl::~ActiveXControl() {
  // With the pointer cleared, WM_NCDESTROY can no longer reset window_, so DestroyControlWindow
  // does that itself once DestroyWindow returns.
  if (window_) ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
  DestroyControlWindow();
}

// Returns the pointer without adding a reference, or null for an interface not handled here. The
// casts matter: each interface is a base subobject with its own address, and a plain conversion of
// this to void pointer would hand out the wrong vtable.
void* ActiveXControl::FindControlInterface(REFIID iid) {
  if (iid == IID_IOleObject) return static_cast<IOleObject*>(this);
  // IOleWindow is a base of both in-place interfaces, so a direct cast to it would be ambiguous;
  // one of the two has to be chosen.
  if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject) {
    return static_cast<IOleInPlaceObject*>(this);
  }
  if (iid == IID_IOleInPlaceActiveObject) return static_cast<IOleInPlaceActiveObject*>(this);
  if (iid == IID_IViewObject || iid == IID_IViewObject2) return static_cast<IViewObject2*>(this);
  // IPersist has the same ambiguity among the three persistence interfaces and is answered through
  // the stream one.
  if (iid == IID_IPersist || iid == IID_IPersistStreamInit) {
    return static_cast<IPersistStreamInit*>(this);
  }
  if (iid == IID_IPersistStorage) return static_cast<IPersistStorage*>(this);
  if (iid == IID_IPersistPropertyBag) return static_cast<IPersistPropertyBag*>(this);
  if (iid == IID_IQuickActivate) return static_cast<IQuickActivate*>(this);
  if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2) {
    return static_cast<IProvideClassInfo2*>(this);
  }
  if (iid == IID_IOleControl) return static_cast<IOleControl*>(this);
  return nullptr;
}

HWND ActiveXControl::SiteWindow() const {
  HWND site_window = nullptr;
  if (!in_place_site_ || FAILED(in_place_site_->GetWindow(&site_window))) return nullptr;
  return site_window;
}

// Windows refuses to unregister a class while a window of it exists, so the control windows have
// to be destroyed first.
void ActiveXControl::UnregisterWindowClass() {
  ::UnregisterClassA(kWindowClass, Module::instance());
}

void ActiveXControl::OnDraw(HDC, const RECT&) {}

// == Window ==

HRESULT ActiveXControl::CreateControlWindow(HWND parent, const RECT& position) {
  if (!RegisterWindowClass(&WindowProc)) return HRESULT_FROM_WIN32(::GetLastError());
  // The new handle isn't stored here: this travels along as the creation parameter, and WindowProc
  // sets window_ on WM_NCCREATE, before the call returns. The container gives edges, while the
  // call wants a width and height, hence the subtractions.
  const HWND window = ::CreateWindowExA(
      0, kWindowClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
      position.left, position.top, position.right - position.left,
      position.bottom - position.top, parent, nullptr, Module::instance(), this);
  if (!window) {
    const DWORD error = ::GetLastError();
    // Creation can fail with no error set, for instance when a handler refuses WM_CREATE.
    // HRESULT_FROM_WIN32(0) would then be S_OK and report success without a window.
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  return S_OK;
}

void ActiveXControl::DestroyControlWindow() {
  if (!window_) return;
  // The handle is copied because window_ is normally cleared while DestroyWindow runs.
  const HWND window = window_;
  ::DestroyWindow(window);
  // WM_NCDESTROY has cleared window_, unless DestroyWindow failed (a window
  // of another thread): then the window is let go of.
  if (window_ == window) {
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    window_ = nullptr;
  }
}

LRESULT CALLBACK ActiveXControl::WindowProc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    // The parameter is the pointer CreateControlWindow passed. Once it is stored in the window,
    // this and later messages find the object below.
    auto* self = static_cast<ActiveXControl*>(create->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<ActiveXControl*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  // Messages that come before WM_NCCREATE, or after the object let go of the window, get default
  // handling.
  if (!self) return ::DefWindowProcA(window, message, wparam, lparam);
  // This is the last message a window gets, so both links are cut here and neither side keeps a
  // dangling one. It is not offered to OnWindowMessage.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return ::DefWindowProcA(window, message, wparam, lparam);
  }
  LRESULT result = 0;
  // The handler goes first and may take WM_PAINT too. It then has to validate the window itself,
  // as BeginPaint does, or Windows keeps sending the message.
  if (self->OnWindowMessage(message, wparam, lparam, &result)) return result;
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(window, &paint);
    RECT client;
    ::GetClientRect(window, &client);
    // OnDraw gets the whole client area, not just the part to repaint; the device context clips to
    // the latter.
    self->OnDraw(dc, client);
    ::EndPaint(window, &paint);
    return 0;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

// == Activation ==

HRESULT ActiveXControl::InPlaceActivate(bool ui_activate) {
  if (!client_site_) return E_UNEXPECTED;
  if (!in_place_active_) {
    PROPAGATE_HR(client_site_.Query(&in_place_site_));
    // A refusal is S_FALSE, which is a success code, so a FAILED test would miss it.
    if (in_place_site_->CanInPlaceActivate() != S_OK) {
      in_place_site_.reset();
      return E_FAIL;
    }
    PROPAGATE_HR(in_place_site_->OnInPlaceActivate());
    // Set before the window steps, because InPlaceDeactivate does nothing without it and the
    // failure path below depends on that call to send OnInPlaceDeactivate.
    in_place_active_ = true;
  }
  // An already active control comes through here as well, so its parent, frame and position are
  // fetched anew each time.
  HWND parent = nullptr;
  RECT position = {}, clip = {};
  OLEINPLACEFRAMEINFO frame_info = {};
  frame_info.cb = sizeof(frame_info);
  HRESULT hr = in_place_site_->GetWindow(&parent);
  if (SUCCEEDED(hr)) {
    hr = in_place_site_->GetWindowContext(frame_.put(), ui_window_.put(), &position, &clip,
                                          &frame_info);
  }
  if (SUCCEEDED(hr)) {
    if (!window_) {
      hr = CreateControlWindow(parent, position);
    } else {
      // A window hidden by OLEIVERB_HIDE is still there and is reused; the container may have
      // moved to another parent window in the meantime.
      if (::GetParent(window_) != parent) ::SetParent(window_, parent);
      SetObjectRects(&position, &clip);
      ::ShowWindow(window_, SW_SHOW);
    }
  }
  if (FAILED(hr)) {
    InPlaceDeactivate();
    return hr;
  }
  if (ui_activate && !ui_active_) {
    // Set before calling out, so that an activation nested in one of these container calls does
    // not announce itself again.
    ui_active_ = true;
    in_place_site_->OnUIActivate();
    if (frame_) frame_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), nullptr);
    // A container has no separate document window when that is the same as its frame, so this
    // pointer may be null.
    if (ui_window_) {
      ui_window_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), nullptr);
    }
  }
  client_site_->ShowObject();
  return S_OK;
}

HRESULT ActiveXControl::InPlaceDeactivate() {
  if (!in_place_active_) return S_OK;
  // UI deactivation comes first because it still needs the frame, the UI window and the in-place
  // site, all of which are released below.
  UIDeactivate();
  DestroyControlWindow();
  in_place_active_ = false;
  frame_.reset();
  ui_window_.reset();
  // The site moves to a local, which keeps it alive for the notification while the members are
  // already cleared. A call back into the control then finds it inactive and returns at the top.
  ComPtr<IOleInPlaceSite> site = std::move(in_place_site_);
  site->OnInPlaceDeactivate();
  return S_OK;
}

HRESULT ActiveXControl::UIDeactivate() {
  if (!ui_active_) return S_OK;
  // Cleared before the calls out, so a nested deactivation ends at the check above.
  ui_active_ = false;
  if (ui_window_) ui_window_->SetActiveObject(nullptr, nullptr);
  if (frame_) frame_->SetActiveObject(nullptr, nullptr);
  in_place_site_->OnUIDeactivate(FALSE);
  return S_OK;
}

// The clip rectangle is not used. With no window the position is not remembered either; activation
// gets a current one from GetWindowContext.
HRESULT ActiveXControl::SetObjectRects(LPCRECT position, LPCRECT) {
  if (!position) return E_POINTER;
  if (window_) {
    ::MoveWindow(window_, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, TRUE);
  }
  return S_OK;
}

// == IOleObject ==

HRESULT ActiveXControl::SetClientSite(IOleClientSite* site) {
  // Taking the site away ends activation first, while the container can still be told about it.
  if (!site) InPlaceDeactivate();
  client_site_ = ComPtr<IOleClientSite>(site);
  return S_OK;
}

// The caller gets a reference of its own, made by copying the smart pointer and detaching the
// copy, and has to release it. Without a site the result is null and still S_OK.
HRESULT ActiveXControl::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = ComPtr<IOleClientSite>(client_site_).detach();
  return S_OK;
}

HRESULT ActiveXControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT ActiveXControl::Close(DWORD) {
  // The window is gone before the advise sinks hear of the close. The save option is ignored, as
  // there is nothing to save.
  InPlaceDeactivate();
  if (advise_holder_) advise_holder_->SendOnClose();
  return S_OK;
}

HRESULT ActiveXControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

HRESULT ActiveXControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  // COM callers expect output pointers to be null on failure, so they never release a stray value.
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

HRESULT ActiveXControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT ActiveXControl::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}

HRESULT ActiveXControl::DoVerb(LONG verb, LPMSG, IOleClientSite* active_site, LONG, HWND,
                               LPCRECT) {
  // The site passed with the verb only fills a gap; one set earlier stays.
  if (!client_site_ && active_site) client_site_ = ComPtr<IOleClientSite>(active_site);
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
      return InPlaceActivate(true);
    case OLEIVERB_INPLACEACTIVATE:
      return InPlaceActivate(false);
    // Hiding gives up the UI but keeps the window and the in-place state, so a later show verb
    // takes the reuse path in InPlaceActivate.
    case OLEIVERB_HIDE:
      UIDeactivate();
      if (window_) ::ShowWindow(window_, SW_HIDE);
      return S_OK;
    default:
      // Unknown positive verbs run the primary one.
      if (verb > 0) {
        // Verb 7, say, activates the control and returns OLEOBJ_S_INVALIDVERB, a success code that
        // tells the container the verb was not known. Other negative verbs, such as OLEIVERB_OPEN,
        // end in E_NOTIMPL.
        const HRESULT hr = InPlaceActivate(true);
        return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
      }
      return E_NOTIMPL;
  }
}

HRESULT ActiveXControl::EnumVerbs(IEnumOLEVERB** verbs) {
  if (!verbs) return E_POINTER;
  // The verbs come from the registry entries of the class, so the control must be registered for
  // them to be found.
  return ::OleRegEnumVerbs(ControlClassId(), verbs);
}

HRESULT ActiveXControl::Update() { return S_OK; }
HRESULT ActiveXControl::IsUpToDate() { return S_OK; }

HRESULT ActiveXControl::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }

HRESULT ActiveXControl::GetUserType(DWORD form, LPOLESTR* type) {
  if (!type) return E_POINTER;
  return ::OleRegGetUserType(ControlClassId(), form, type);
}

HRESULT ActiveXControl::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  // Only the number is stored for GetExtent; the window changes size through SetObjectRects.
  extent_ = *size;
  return S_OK;
}

HRESULT ActiveXControl::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  return ReturnValue(extent_, size);
}

HRESULT ActiveXControl::Advise(IAdviseSink* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  // The holder is made on the first Advise, which is why its other users check for null.
  if (!advise_holder_) PROPAGATE_HR(::CreateOleAdviseHolder(advise_holder_.put()));
  return advise_holder_->Advise(sink, cookie);
}

HRESULT ActiveXControl::Unadvise(DWORD cookie) {
  if (!advise_holder_) return OLE_E_NOCONNECTION;
  return advise_holder_->Unadvise(cookie);
}

HRESULT ActiveXControl::EnumAdvise(IEnumSTATDATA** advise) {
  if (!advise) return E_POINTER;
  *advise = nullptr;
  if (!advise_holder_) return E_FAIL;
  return advise_holder_->EnumAdvise(advise);
}

HRESULT ActiveXControl::GetMiscStatus(DWORD, DWORD* status) {
  return ReturnValue(ControlMiscStatus(), status);
}

HRESULT ActiveXControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// == IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject ==

HRESULT ActiveXControl::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = window_;
  return window_ ? S_OK : E_FAIL;
}

HRESULT ActiveXControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
HRESULT ActiveXControl::ReactivateAndUndo() { return E_NOTIMPL; }
// S_FALSE tells the container that the key was not used here, so it goes on handling it.
HRESULT ActiveXControl::TranslateAccelerator(LPMSG) { return S_FALSE; }
HRESULT ActiveXControl::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT ActiveXControl::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT ActiveXControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
HRESULT ActiveXControl::EnableModeless(BOOL) { return S_OK; }

// == IViewObject2 ==

HRESULT ActiveXControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc,
                             LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                             ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!dc) return E_INVALIDARG;
  // Without bounds the client area of the window is used, and without a window the rectangle stays
  // empty.
  RECT area = {};
  if (bounds) {
    area = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  } else if (window_) {
    ::GetClientRect(window_, &area);
  }
  OnDraw(dc, area);
  return S_OK;
}

HRESULT ActiveXControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                    LOGPALETTE** colors) {
  if (colors) *colors = nullptr;
  return S_FALSE;
}

HRESULT ActiveXControl::Freeze(DWORD, LONG, void*, DWORD*) { return E_NOTIMPL; }
HRESULT ActiveXControl::Unfreeze(DWORD) { return E_NOTIMPL; }

HRESULT ActiveXControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  // There is room for one sink: a new one replaces the last, and null removes it.
  view_sink_ = ComPtr<IAdviseSink>(sink);
  view_sink_aspects_ = aspects;
  view_sink_flags_ = flags;
  return S_OK;
}

// Each output is optional. A returned sink carries a reference that the caller must release.
HRESULT ActiveXControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects) *aspects = view_sink_aspects_;
  if (flags) *flags = view_sink_flags_;
  if (sink) {
    *sink = ComPtr<IAdviseSink>(view_sink_).detach();
  }
  return S_OK;
}

HRESULT ActiveXControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  return GetExtent(aspect, size);
}

// == Persistence (nothing to persist) ==

HRESULT ActiveXControl::GetClassID(CLSID* clsid) { return ReturnValue(ControlClassId(), clsid); }
// S_FALSE means unchanged, so a container that asks first has no reason to save.
HRESULT ActiveXControl::IsDirty() { return S_FALSE; }
HRESULT ActiveXControl::InitNew() { return S_OK; }
HRESULT ActiveXControl::Load(IStream*) { return S_OK; }
HRESULT ActiveXControl::Save(IStream*, BOOL) { return S_OK; }

HRESULT ActiveXControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  // Zero agrees with Save, which writes nothing to the stream.
  size->QuadPart = 0;
  return S_OK;
}

HRESULT ActiveXControl::InitNew(IStorage*) { return S_OK; }
HRESULT ActiveXControl::Load(IStorage*) { return S_OK; }
HRESULT ActiveXControl::Save(IStorage*, BOOL) { return S_OK; }
HRESULT ActiveXControl::SaveCompleted(IStorage*) { return S_OK; }
HRESULT ActiveXControl::HandsOffStorage() { return S_OK; }
HRESULT ActiveXControl::Load(IPropertyBag*, IErrorLog*) { return S_OK; }
HRESULT ActiveXControl::Save(IPropertyBag*, BOOL, BOOL) { return S_OK; }

// == IQuickActivate ==

HRESULT ActiveXControl::QuickActivate(QACONTAINER* container, QACONTROL* control) {
  if (!container || !control) return E_POINTER;
  if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL)) {
    return E_INVALIDARG;
  }
  // The site is set before the output is touched, so a failure leaves the container's structure as
  // it was.
  if (container->pClientSite) PROPAGATE_HR(SetClientSite(container->pClientSite));
  if (container->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
  // The clearing below would wipe the size the container filled in, so it is kept and put back.
  // The cookies stay 0.
  const ULONG size = control->cbSize;
  *control = {};
  control->cbSize = size;
  control->dwMiscStatus = ControlMiscStatus();
  return S_OK;
}

HRESULT ActiveXControl::SetContentExtent(LPSIZEL size) { return SetExtent(DVASPECT_CONTENT, size); }
HRESULT ActiveXControl::GetContentExtent(LPSIZEL size) { return GetExtent(DVASPECT_CONTENT, size); }

// == IProvideClassInfo2 ==

HRESULT ActiveXControl::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = Module::TypeInfoOf(ControlClassId());
  // Without type information the output is already null. Otherwise the AddRef below gives the
  // caller its own reference.
  if (!*info) return TYPE_E_CANTLOADLIBRARY;
  (*info)->AddRef();
  return S_OK;
}

HRESULT ActiveXControl::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = GUID_NULL;
  // The known kind gets E_FAIL because no default event interface is offered; any other kind is an
  // invalid argument.
  return kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? E_FAIL : E_INVALIDARG;
}

// == IOleControl ==

HRESULT ActiveXControl::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  // The caller fills in cb, and a smaller structure is refused before the fields below are
  // written.
  if (info->cb < sizeof(CONTROLINFO)) return E_INVALIDARG;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

HRESULT ActiveXControl::OnMnemonic(MSG*) { return E_NOTIMPL; }
HRESULT ActiveXControl::OnAmbientPropertyChange(DISPID) { return S_OK; }
HRESULT ActiveXControl::FreezeEvents(BOOL) { return S_OK; }

}  // namespace fw
