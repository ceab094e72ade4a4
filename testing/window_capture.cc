/*
 * Renders a window and its visible descendants into an off-screen bitmap, then answers from a copy
 * of the pixels. The constructor does all the GDI work and releases its objects before it returns,
 * so the other methods need no window. A capture that fails keeps size 0 and no pixels: At then
 * gives CLR_INVALID and WritePng returns false. The PNG is built completely in memory before the
 * file is opened.
 */
#include "testing/window_capture.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace testing_support {
namespace {

// Paints `window` and, on top, its visible children at `origin` of `dc`.
// Each window paints at origin 0 of a bitmap of its own, because controls
// such as static texts clip to their client rectangle in device units.
void PrintTree(HWND window, HDC dc, POINT origin) {
  RECT client = {};
  ::GetClientRect(window, &client);
  const HDC own = ::CreateCompatibleDC(dc);
  // A window with an empty client area gets no bitmap and is not painted, but its children are
  // still visited below.
  const HBITMAP bitmap =
      own && !::IsRectEmpty(&client) ? ::CreateCompatibleBitmap(dc, client.right, client.bottom)
                                     : nullptr;
  if (bitmap) {
    // The old bitmap is selected back later, because a bitmap cannot be deleted while a device
    // context holds it.
    const HGDIOBJ previous = ::SelectObject(own, bitmap);
    // What lies beneath, for windows that leave parts unpainted.
    ::BitBlt(own, 0, 0, client.right, client.bottom, dc, origin.x, origin.y, SRCCOPY);
    // As WM_PRINT with PRF_ERASEBKGND: windows such as plain dialogs only
    // erase their background and leave WM_PRINTCLIENT to the default.
    ::SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(own), 0);
    ::SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(own), PRF_CLIENT);
    ::BitBlt(dc, origin.x, origin.y, client.right, client.bottom, own, 0, 0, SRCCOPY);
    ::SelectObject(own, previous);
    ::DeleteObject(bitmap);
  }
  if (own) ::DeleteDC(own);
  // Bottom of the z-order first, so that upper children end on top.
  for (HWND child = ::GetWindow(::GetWindow(window, GW_CHILD), GW_HWNDLAST); child;
       child = ::GetWindow(child, GW_HWNDPREV)) {
    // Skips the hidden child's whole subtree with it.
    if (!::IsWindowVisible(child)) continue;
    // The child's client origin in the parent's client coordinates: with the parent painted at
    // (10, 20) and the child at (5, 5) inside it, the child paints at (15, 25).
    POINT at = {0, 0};
    ::MapWindowPoints(child, window, &at, 1);
    PrintTree(child, dc, {origin.x + at.x, origin.y + at.y});
  }
}

// Most significant byte first, as PNG stores integers: 258 becomes 00 00 01 02.
void AppendBigEndian(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(value >> shift));
}

// The length counts only the data, while the checksum covers type and data. An empty chunk such as
// IEND therefore has length 0 but still a checksum over its four letters.
void AppendChunk(std::string* out, const char type[4], const std::string& data) {
  AppendBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t start = out->size();
  out->append(type, 4).append(data);
  // Taken after the appends, which may move the string's buffer.
  const auto* bytes = reinterpret_cast<const Bytef*>(out->data() + start);
  AppendBigEndian(out, static_cast<uint32_t>(
                           crc32(0, bytes, static_cast<uInt>(out->size() - start))));
}

}  // namespace

WindowCapture::WindowCapture(HWND window) {
  RECT client = {};
  if (!::GetClientRect(window, &client) || ::IsRectEmpty(&client)) return;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = -client.bottom;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC dc = ::CreateCompatibleDC(nullptr);
  if (!dc) return;
  const HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap) {
    const HGDIOBJ previous = ::SelectObject(dc, bitmap);
    PrintTree(window, dc, {0, 0});
    ::GdiFlush();
    width_ = client.right;
    height_ = client.bottom;
    // The bits belong to the bitmap and vanish with it, hence the copy. GDI may batch its drawing,
    // so they are read only after the flush. Rows of 32-bit pixels carry no padding, so width
    // times height values are contiguous.
    const auto* first = static_cast<const uint32_t*>(bits);
    pixels_.assign(first, first + static_cast<size_t>(width_) * height_);
    // GDI does not keep the top byte meaningful; clearing it makes equal colors compare equal.
    for (uint32_t& pixel : pixels_) pixel &= 0xFFFFFF;
    ::SelectObject(dc, previous);
    ::DeleteObject(bitmap);
  }
  ::DeleteDC(dc);
}

// Swaps the byte order, as COLORREF has red lowest: the stored 0x00FF8000 comes back as
// 0x000080FF. Points outside the capture give CLR_INVALID.
COLORREF WindowCapture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
  const uint32_t pixel = pixels_[static_cast<size_t>(y) * width_ + x];
  return RGB(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF);
}

// The right and bottom edges are exclusive, so an empty area holds no color.
bool WindowCapture::Contains(const RECT& area, COLORREF color) const {
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (At(x, y) == color) return true;
    }
  }
  return false;
}

// The values are COLORREFs, not the stored format. Points outside the capture are kept as
// CLR_INVALID, so the count depends on the area alone.
std::vector<uint32_t> WindowCapture::Pixels(const RECT& area) const {
  std::vector<uint32_t> pixels;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) pixels.push_back(At(x, y));
  }
  return pixels;
}

bool WindowCapture::WritePng(const std::string& path) const {
  if (pixels_.empty()) return false;
  // Each row: filter type 0, then R, G, B.
  std::string raw;
  // One filter byte plus three per pixel: a 2 by 2 capture takes 2 * (1 + 6) = 14 bytes.
  raw.reserve(static_cast<size_t>(height_) * (1 + 3 * width_));
  for (int y = 0; y < height_; ++y) {
    raw.push_back('\0');
    for (int x = 0; x < width_; ++x) {
      const uint32_t pixel = pixels_[static_cast<size_t>(y) * width_ + x];
      raw.push_back(static_cast<char>(pixel >> 16));
      raw.push_back(static_cast<char>(pixel >> 8));
      raw.push_back(static_cast<char>(pixel));
    }
  }
  // An upper bound at first; compress replaces it with the real size, to which the buffer is then
  // cut.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
               reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size())) != Z_OK) {
    return false;
  }
  packed.resize(packed_size);

  std::string header;
  AppendBigEndian(&header, static_cast<uint32_t>(width_));
  AppendBigEndian(&header, static_cast<uint32_t>(height_));
  // The explicit length keeps the zero bytes, where a plain C string would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  AppendChunk(&png, "IHDR", header);
  AppendChunk(&png, "IDAT", packed);
  AppendChunk(&png, "IEND", "");

  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  // Flushing here lets a write error that shows only when buffered data goes out, such as a full
  // disk, count as failure.
  return file && std::fwrite(png.data(), 1, png.size(), file.get()) == png.size() &&
         std::fflush(file.get()) == 0;
}

}  // namespace testing_support
