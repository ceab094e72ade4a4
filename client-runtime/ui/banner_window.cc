/*
 * Keeps the banner's texts, figures and colour in one object and draws them from there whenever
 * the window must be painted. WindowProc ties the object to its window at WM_NCCREATE and unties
 * it at WM_NCDESTROY; between the two it passes the window's messages to the object's handlers.
 * The setters and Progress store a value and invalidate the area that shows it, and the drawing
 * follows with WM_PAINT. BannerLayout is computed anew from the client size for each use, so that
 * drawing, invalidation and the child progress bar agree on the same rectangles. GDI objects are
 * held by the banner and reused from one paint to the next, except for the memory bitmap, which
 * lives for one paint.
 */
#include "client-runtime/ui/banner_window.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "client-runtime/resources/module_resource_ids.h"
#include "client-runtime/resources/resource_ids.h"
#include "client-runtime/ui/banner_text.h"
#include "framework/module.h"
#include "framework/strings.h"
#include "tarvik.h"

namespace wexlor {
namespace {

constexpr char kWindowClass[] = "Wexlor.Banner";
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr int kIconSize = 16;
// The rule under the title runs past any window's right edge.
constexpr int kRuleEnd = 8000;
// The bar ends at 280 when the window leaves room for it, else 40 from the edge.
constexpr int kBarRight = 280;
constexpr int kBarRoomNeeded = 200;

// A class left registered by an earlier banner counts as success, so several banners can share it.
bool RegisterWindowClass(WNDPROC procedure) {
  WNDCLASSEXA window_class = {};
  window_class.cbSize = sizeof(window_class);
  // A change of size invalidates the whole window, because most areas are measured from its right
  // or bottom edge.
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = fw::Module::instance();
  window_class.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  window_class.lpszClassName = kWindowClass;
  return ::RegisterClassExA(&window_class) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A negative `height` asks for the height of the characters, a positive one for that of the whole
// cell; the callers here pass -12 and -36.
HFONT CreateArial(int height, int weight) {
  return ::CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, "Arial");
}

// DT_NOPREFIX draws an "&" in a name or message as it is instead of underlining the next letter.
// `area` is a copy because DrawTextA takes a rectangle it may write to.
void DrawLine(HDC dc, const std::string& text, RECT area, UINT format) {
  ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area, format | DT_NOPREFIX);
}

// The word for the kind of work that `type` reports; `current` for the
// types that keep it.
std::string TypeTextFor(long type, const std::string& current) {
  switch (type) {
    case KELD_PROGRESS_UNPACKAGE:
    case KELD_PROGRESS_INSTALL:
      return fw::LoadResourceString(IDS_INSTALL_TYPE);
    case KELD_PROGRESS_DOWNLOAD:
      return fw::LoadResourceString(IDS_DOWNLOAD_TYPE);
    case KELD_PROGRESS_SETUPCOMPLETE:
    case KELD_DOWNLOAD_BPS:
      return current;
    // Other types clear the word, so the line then shows the figures alone.
    default:
      return "";
  }
}

// An area that a window too small for it leaves empty rather than inverted,
// which GDI would fill mirrored over the rest of the banner.
RECT Area(LONG left, LONG top, LONG right, LONG bottom) {
  return {left, top, std::max(left, right), std::max(top, bottom)};
}

}  // namespace

// The right and bottom of `client` serve as width and height, which holds only for a rectangle
// that starts at 0, 0.
BannerLayout::BannerLayout(const RECT& client) {
  const LONG w = client.right;
  const LONG h = client.bottom;
  status = Area(80, 200, w - 40, 220);
  progress_line = Area(80, 260, w - 40, 280);
  title = Area(60, 40, w - 20, 80);
  panel = Area(60, 100, w - 20, h - 20);
  message = Area(100, 120, w - 40, 180);
  // At a width of 800, 680 is more than 200 and the bar ends at 280; at 300, 180 is not, and it
  // ends at 260.
  bar = Area(80, 240, w - 120 > kBarRoomNeeded ? kBarRight : w - 40, 252);
}

CBannerWnd::CBannerWnd() { SetColor(kDefaultColor); }

// The pointer is taken off the window first, so that the messages DestroyWindow sends go to the
// default procedure and not to an object being destroyed.
CBannerWnd::~CBannerWnd() {
  if (!window_) return;
  ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
  ::DestroyWindow(window_);
}

bool CBannerWnd::Create(HWND parent) {
  // A second call fails while the window exists; after its destruction the banner can be created
  // again.
  if (window_ || !RegisterWindowClass(&WindowProc)) return false;
  RECT client = {};
  ::GetClientRect(parent, &client);
  // `this` travels to WM_NCCREATE, where window_ is set. WM_CREATE has built the progress bar
  // before this call returns, so the result is needed only for success or failure.
  return ::CreateWindowExA(0, kWindowClass, kWindowName,
                           WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                           client.right, client.bottom, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)),
                           fw::Module::instance(), this) != nullptr;
}

// Compares each value with the one on display before it invalidates a line. The bar gets its range
// before its position, since the control clamps a position to the range it has at that time.
void CBannerWnd::Progress(long type, const std::string& message, long progress, long total) {
  if (!window_) {
    progress_ = progress;
    total_ = total;
    return;
  }
  const BannerLayout layout(Client());
  // An empty message keeps the status line that is showing.
  if (!message.empty() && message != status_text_) {
    Invalidate(&layout.status);
    status_text_ = message;
  }
  std::string type_text = TypeTextFor(type, type_text_);
  // The figures and the word share one line, so a change in any of the three repaints it.
  if (progress != progress_ || total != total_ || type_text != type_text_) {
    Invalidate(&layout.progress_line);
    progress_ = progress;
    total_ = total;
    type_text_ = std::move(type_text);
  }
  ::SendMessageA(progress_bar_, PBM_SETRANGE32, 0, total);
  ::SendMessageA(progress_bar_, PBM_SETPOS, progress, 0);
  // Nothing here shows the bar again, so it stays hidden until the window is created anew.
  if (type == KELD_PROGRESS_SETUPCOMPLETE) ::ShowWindow(progress_bar_, SW_HIDE);
  if (type == KELD_DOWNLOAD_BPS) bytes_per_second_ = progress;
}

void CBannerWnd::SetColor(COLORREF color) {
  color_ = color;
  // The old brush can go at once: FillRect takes the brush directly, so it is not left selected in
  // a device context.
  color_brush_.reset(::CreateSolidBrush(color));
  Invalidate(nullptr);
}

void CBannerWnd::SetMessage(const std::string& message) {
  // Stored with its placeholders, which are filled in at each drawing; message and product name
  // can therefore be set in either order.
  message_ = message;
  Invalidate(nullptr);
}

void CBannerWnd::SetProductName(const std::string& product_name) {
  product_name_ = product_name;
  Invalidate(nullptr);
}

// Windows refuses this while a window of the class still exists, so the banners must be gone
// first.
void CBannerWnd::UnregisterWindowClass() {
  ::UnregisterClassA(kWindowClass, fw::Module::instance());
}

// Runs inside CreateWindowExA, with window_ already set by WM_NCCREATE, which Client() and the
// bar's creation rely on.
void CBannerWnd::OnCreate() {
  normal_font_.reset(CreateArial(-12, FW_NORMAL));
  title_font_.reset(CreateArial(-36, FW_BOLD));
  white_pen_.reset(::CreatePen(PS_SOLID, 2, kWhite));
  white_brush_.reset(::CreateSolidBrush(kWhite));
  // Registers the progress bar's class, without which the creation below would fail.
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  const RECT bar = BannerLayout(Client()).bar;
  progress_bar_ = ::CreateWindowExA(
      0, PROGRESS_CLASSA, nullptr, WS_CHILD | WS_VISIBLE, bar.left, bar.top, bar.right - bar.left,
      bar.bottom - bar.top, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressBarId)),
      fw::Module::instance(), nullptr);
}

// Only the bar is a window that must be moved; the rest finds its new place at the next paint.
void CBannerWnd::OnSize() {
  const RECT bar = BannerLayout(Client()).bar;
  ::MoveWindow(progress_bar_, bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top, TRUE);
}

void CBannerWnd::Paint(HDC target, const RECT& area) {
  const RECT client = Client();
  if (::IsRectEmpty(&client)) return;
  const UniqueMemoryDc memory(::CreateCompatibleDC(target));
  // Made from `target`, because a new memory DC holds a monochrome bitmap and a bitmap compatible
  // with that would have no colours.
  const UniqueBitmap bitmap(::CreateCompatibleBitmap(target, client.right, client.bottom));
  // Short of GDI memory, the banner is drawn straight to the target, at the price of flicker.
  if (!memory || !bitmap) {
    DrawBanner(target, client);
    return;
  }
  // Declared after the bitmap and the DC, so it is destroyed before them; a bitmap must not be
  // deleted while it is selected.
  const SelectedObject selected(memory.get(), bitmap.get());
  DrawBanner(memory.get(), client);
  ::BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top,
           memory.get(), area.left, area.top, SRCCOPY);
}

// Draws from back to front: the colour, the title and its rule, the white panel, then what stands
// on the panel. Another order would cover text with a fill.
void CBannerWnd::DrawBanner(HDC dc, const RECT& client) {
  // Loaded at the first drawing and kept; after a failed load the next drawing tries again.
  if (!icon_) {
    icon_.reset(static_cast<HICON>(::LoadImageA(fw::Module::instance(),
                                                MAKEINTRESOURCEA(IDI_BANNER), IMAGE_ICON,
                                                kIconSize, kIconSize, 0)));
  }
  const BannerLayout layout(client);
  ::FillRect(dc, &client, color_brush_.get());
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, kWhite);
  {
    const SelectedObject font(dc, title_font_.get());
    DrawLine(dc, product_name_, layout.title, DT_LEFT | DT_TOP | DT_SINGLELINE);
  }
  {
    const SelectedObject pen(dc, white_pen_.get());
    ::MoveToEx(dc, layout.title.left, layout.title.bottom, nullptr);
    ::LineTo(dc, kRuleEnd, layout.title.bottom);
  }
  ::SetTextColor(dc, kBlack);
  ::FillRect(dc, &layout.panel, white_brush_.get());
  const SelectedObject font(dc, normal_font_.get());
  DrawLine(dc, WithProductName(message_, product_name_), layout.message, DT_LEFT | DT_WORDBREAK);
  // With the message at 100, 120 the icon lands at 72, 128, between the panel's edge at 60 and the
  // text.
  if (icon_) {
    ::DrawIconEx(dc, layout.message.left - 28, layout.message.top + 8, icon_.get(), kIconSize,
                 kIconSize, 0, nullptr, DI_NORMAL);
  }
  DrawLine(dc, status_text_, layout.status, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
  // Only -1 for both hides the line; -1 of 100 is still drawn, and so are the initial zeros.
  if (progress_ != -1 || total_ != -1) {
    DrawLine(dc, ProgressLine(), layout.progress_line, DT_LEFT | DT_SINGLELINE);
  }
}

// The string resource is the format for the two figures, so a translation must keep places for
// progress and total in that order.
std::string CBannerWnd::ProgressLine() const {
  std::string line =
      fw::FormatText(fw::LoadResourceString(IDS_PROGRESS_OF_TOTAL).c_str(), progress_, total_);
  if (!type_text_.empty()) line.append(" ").append(type_text_);
  return line;
}

void CBannerWnd::Invalidate(const RECT* area) const {
  // FALSE leaves out the erasing of the background, as the paint covers it anyway.
  if (window_) ::InvalidateRect(window_, area, FALSE);
}

RECT CBannerWnd::Client() const {
  RECT client = {};
  ::GetClientRect(window_, &client);
  return client;
}

LRESULT CALLBACK CBannerWnd::WindowProc(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<CBannerWnd*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<CBannerWnd*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE or after the object was untied have no banner to go
  // to.
  if (!self) return ::DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_CREATE:
      self->OnCreate();
      return 0;
    case WM_SIZE:
      self->OnSize();
      return 0;
    case WM_ERASEBKGND:
      // Painting covers every pixel.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = ::BeginPaint(window, &paint);
      self->Paint(dc, paint.rcPaint);
      ::EndPaint(window, &paint);
      return 0;
    }
    // The caller supplies the DC in `wparam` and no update region, so the whole client area is
    // drawn without BeginPaint.
    case WM_PRINTCLIENT:
      self->Paint(reinterpret_cast<HDC>(wparam), self->Client());
      return 0;
    // Also reached when the parent takes the banner down with it. Clearing the handles lets the
    // object outlive its window: setters then only store, and the destructor has nothing to
    // destroy.
    case WM_NCDESTROY:
      self->window_ = nullptr;
      self->progress_bar_ = nullptr;
      ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace wexlor
