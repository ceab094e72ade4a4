// What a window shows, read back as pixels: the window and its visible
// children paint themselves (WM_PRINTCLIENT) into one 32-bit DIB, so the
// result does not depend on other windows covering it on the display.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class WindowCapture {
 public:
  // Paints the client area of `window` and its children; empty when the
  // window has no client area or the bitmap cannot be made.
  explicit WindowCapture(HWND window);

  int width() const { return width_; }
  int height() const { return height_; }
  // The pixel at (x, y) of the client area.
  COLORREF At(int x, int y) const;
  // True when some pixel of `area` has `color`.
  bool Contains(const RECT& area, COLORREF color) const;
  // The pixels of `area`, row by row, to compare two captures.
  std::vector<uint32_t> Pixels(const RECT& area) const;

  // Writes the capture as an 8-bit RGB PNG. False on any failure.
  bool WritePng(const std::string& path) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;  // 0x00RRGGBB, top row first
};

}  // namespace testing_support
