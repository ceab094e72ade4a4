// The banner that fills the control's window: the product name, the main
// message and the progress of an installation on the corporate colour.
#pragma once

#include <windows.h>

#include <string>

namespace wexlor {

class CBannerWnd {
 public:
  static constexpr char kWindowName[] = "SetupView";
  static constexpr int kControlId = 1000;
  static constexpr COLORREF kDefaultColor = RGB(0, 159, 57);

  CBannerWnd() = default;
  ~CBannerWnd();
  CBannerWnd(const CBannerWnd&) = delete;
  CBannerWnd& operator=(const CBannerWnd&) = delete;

  // Creates the window as a visible child of `parent` covering its client
  // area. False when the window cannot be created.
  bool Create(HWND parent);
  // Null before Create and after the window was destroyed.
  HWND window() const { return window_; }

  // One progress report (an IKELDEvents Progress). Without a window only
  // progress and total are kept.
  void Progress(long type, const std::string& message, long progress, long total);

  void SetColor(COLORREF color);
  void SetMessage(const std::string& message);
  void SetProductName(const std::string& product_name);

  COLORREF color() const { return color_; }
  const std::string& message() const { return message_; }
  const std::string& product_name() const { return product_name_; }
  const std::string& status_text() const { return status_text_; }
  long progress() const { return progress_; }
  long total() const { return total_; }
  long bytes_per_second() const { return bytes_per_second_; }

  // Called at DLL unload: the window class goes with the module's code.
  static void UnregisterWindowClass();

 private:
  void Repaint() const;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  std::string status_text_;
  long progress_ = 0;
  long total_ = 0;
  long bytes_per_second_ = 0;
  COLORREF color_ = kDefaultColor;
  std::string message_;
  std::string product_name_;
};

}  // namespace wexlor
