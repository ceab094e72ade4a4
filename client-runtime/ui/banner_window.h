// The banner that fills the control's window: the product name, the main
// message and the progress of an installation on the corporate colour.
#pragma once

#include <windows.h>

#include <string>

#include "client-runtime/ui/gdi_objects.h"

namespace wexlor {

// The areas of a banner whose client area is `client` (origin 0, 0).
struct BannerLayout {
  explicit BannerLayout(const RECT& client);

  RECT status;         // status line
  RECT progress_line;  // "n of m" and the kind of work
  RECT title;          // product name
  RECT panel;          // white panel
  RECT message;        // main message
  RECT bar;            // progress bar
};

class CBannerWnd {
 public:
  static constexpr char kWindowName[] = "SetupView";
  static constexpr int kControlId = 1000;
  static constexpr int kProgressBarId = 1000;
  static constexpr COLORREF kDefaultColor = RGB(0, 159, 57);

  CBannerWnd();
  ~CBannerWnd();
  CBannerWnd(const CBannerWnd&) = delete;
  CBannerWnd& operator=(const CBannerWnd&) = delete;

  // Creates the window as a visible child of `parent` covering its client
  // area, with its progress bar. False when the window cannot be created.
  bool Create(HWND parent);
  // Null before Create and after the window was destroyed.
  HWND window() const { return window_; }
  // Null while the window does not exist.
  HWND progress_bar() const { return progress_bar_; }

  // One progress report (an IKELDEvents Progress); repaints only the lines
  // it changes. Without a window only progress and total are kept.
  void Progress(long type, const std::string& message, long progress, long total);

  // Each repaints the whole window if it exists.
  void SetColor(COLORREF color);
  void SetMessage(const std::string& message);
  void SetProductName(const std::string& product_name);

  COLORREF color() const { return color_; }
  const std::string& message() const { return message_; }
  const std::string& product_name() const { return product_name_; }
  const std::string& status_text() const { return status_text_; }
  const std::string& type_text() const { return type_text_; }
  long progress() const { return progress_; }
  long total() const { return total_; }
  long bytes_per_second() const { return bytes_per_second_; }

  // Called at DLL unload: the window class goes with the module's code.
  static void UnregisterWindowClass();

 private:
  void OnCreate();
  void OnSize();
  // Draws the whole banner into one memory bitmap and copies its `area`
  // to `target`.
  void Paint(HDC target, const RECT& area);
  void DrawBanner(HDC dc, const RECT& client);
  std::string ProgressLine() const;
  void Invalidate(const RECT* area) const;
  RECT Client() const;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  HWND progress_bar_ = nullptr;
  std::string status_text_;
  long progress_ = 0;
  long total_ = 0;
  long bytes_per_second_ = 0;
  COLORREF color_ = kDefaultColor;
  std::string type_text_;
  std::string message_;
  std::string product_name_;
  UniqueIcon icon_;
  UniqueFont normal_font_;
  UniqueBrush white_brush_;
  UniqueBrush color_brush_;
  UniquePen white_pen_;
  UniqueFont title_font_;
};

}  // namespace wexlor
