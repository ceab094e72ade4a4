#include "ui/banner_window.h"

#include "framework/module.h"
#include "tarvik.h"

namespace wexlor {
namespace {

constexpr char kWindowClass[] = "Wexlor.Banner";

bool RegisterWindowClass(WNDPROC procedure) {
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = fw::Module::instance();
  window_class.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  window_class.lpszClassName = kWindowClass;
  return ::RegisterClassExA(&window_class) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

CBannerWnd::~CBannerWnd() {
  if (!window_) return;
  ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
  ::DestroyWindow(window_);
}

bool CBannerWnd::Create(HWND parent) {
  if (window_ || !RegisterWindowClass(&WindowProc)) return false;
  RECT client = {};
  ::GetClientRect(parent, &client);
  return ::CreateWindowExA(0, kWindowClass, kWindowName,
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                           client.right, client.bottom, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)),
                           fw::Module::instance(), this) != nullptr;
}

void CBannerWnd::Progress(long type, const std::string& message, long progress, long total) {
  if (window_) {
    if (!message.empty()) status_text_ = message;
    if (type == KELD_DOWNLOAD_BPS) bytes_per_second_ = progress;
    Repaint();
  }
  progress_ = progress;
  total_ = total;
}

void CBannerWnd::SetColor(COLORREF color) {
  color_ = color;
  Repaint();
}

void CBannerWnd::SetMessage(const std::string& message) {
  message_ = message;
  Repaint();
}

void CBannerWnd::SetProductName(const std::string& product_name) {
  product_name_ = product_name;
  Repaint();
}

void CBannerWnd::UnregisterWindowClass() {
  ::UnregisterClassA(kWindowClass, fw::Module::instance());
}

void CBannerWnd::Repaint() const {
  if (window_) ::InvalidateRect(window_, nullptr, TRUE);
}

LRESULT CALLBACK CBannerWnd::WindowProc(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<CBannerWnd*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else if (message == WM_NCDESTROY) {
    auto* self = reinterpret_cast<CBannerWnd*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self) self->window_ = nullptr;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace wexlor
