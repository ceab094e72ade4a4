/*
 * Turns a .bmp file into a bitmap for a given device context in three steps: read the file into
 * memory, compare the sizes its headers state with the bytes read, and hand both to GDI. Each step
 * relies on the one before it, since GDI gets only pointers into the buffer and no length. A
 * failure at any step ends in a null bitmap, with no word on which step it was.
 */
#include "client-runtime/ui/bitmap_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/unique_resource.h"

namespace wexlor {
namespace {

constexpr size_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr size_t kMaskBytes = 3 * sizeof(DWORD);
// Far beyond any dialog picture; larger files are not read.
constexpr LONGLONG kMaxFileBytes = 16 << 20;

// The file's contents; empty when it cannot be read whole.
std::vector<uint8_t> ReadWholeFile(const std::string& name) {
  fw::UniqueHandle file(::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  LARGE_INTEGER size = {};
  // The upper limit also makes the cast to DWORD below lossless.
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > kMaxFileBytes) {
    return {};
  }
  const DWORD length = static_cast<DWORD>(size.QuadPart);
  std::vector<uint8_t> contents(length + 2);
  DWORD read = 0;
  // A short read counts as a failure, so callers get the whole file or nothing.
  if (!::ReadFile(file.get(), contents.data(), length, &read, nullptr) || read != length) return {};
  contents.resize(length);
  return contents;
}

// True when the info header, its colour table or masks and the pixel rows
// that it describes all lie inside `contents`.
bool DescribesWhatItHolds(const std::vector<uint8_t>& contents) {
  if (contents.size() < kFileHeaderSize + sizeof(BITMAPINFOHEADER)) return false;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  // Copied out because the info header starts 14 bytes into the buffer, where its DWORDs are not
  // aligned.
  std::memcpy(&file, contents.data(), sizeof(file));
  std::memcpy(&info, contents.data() + kFileHeaderSize, sizeof(info));
  if (file.bfType != 0x4D42 || info.biSize < sizeof(BITMAPINFOHEADER) || info.biPlanes != 1) {
    return false;
  }
  // A negative height marks rows stored from the top down; INT32_MIN is refused because it has no
  // positive counterpart in 32 bits.
  if (info.biWidth <= 0 || info.biHeight == 0 || info.biHeight == INT32_MIN) return false;
  const WORD bits = info.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  uint64_t table = 0;
  if (info.biCompression == BI_BITFIELDS) {
    if (bits != 16 && bits != 32) return false;
    // The three masks follow a plain 40-byte header; larger headers contain them, and biSize
    // already counts them.
    if (info.biSize == sizeof(BITMAPINFOHEADER)) table = kMaskBytes;
  } else if (info.biCompression != BI_RGB) {
    return false;
  }
  if (bits <= 8) {
    // Zero stands for the full table: at 4 bits that is 16 colours, or 64 bytes.
    const uint64_t colours = info.biClrUsed ? info.biClrUsed : (1u << bits);
    if (colours > (1u << bits)) return false;
    table = colours * sizeof(RGBQUAD);
  }
  const uint64_t header_end = kFileHeaderSize + uint64_t{info.biSize} + table;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16 bytes
  // instead of 15.
  const uint64_t row = (uint64_t{static_cast<uint32_t>(info.biWidth)} * bits + 31) / 32 * 4;
  const uint64_t rows = info.biHeight < 0 ? -int64_t{info.biHeight} : info.biHeight;
  // A gap between the header and the pixels is allowed, an overlap is not. In 64 bits the sum
  // cannot wrap even for the largest width and height.
  return header_end <= file.bfOffBits && file.bfOffBits + row * rows <= contents.size();
}

}  // namespace

UniqueBitmap LoadBitmapFile(std::string name, HDC dc) {
  const size_t file_name = name.find_last_of("\\/");
  // Only the last part of the path is searched, so "pics.v2\logo" still gets the extension.
  if (name.find('.', file_name == std::string::npos ? 0 : file_name) == std::string::npos) {
    name += ".BMP";
  }
  const std::vector<uint8_t> contents = ReadWholeFile(name);
  if (!DescribesWhatItHolds(contents)) return UniqueBitmap();
  const auto* info = reinterpret_cast<const BITMAPINFO*>(contents.data() + kFileHeaderSize);
  BITMAPFILEHEADER file = {};
  std::memcpy(&file, contents.data(), sizeof(file));
  // CBM_INIT copies the pixels into the new bitmap during the call, so `contents` may go
  // afterwards.
  return UniqueBitmap(::CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT,
                                       contents.data() + file.bfOffBits, info, DIB_RGB_COLORS));
}

}  // namespace wexlor
