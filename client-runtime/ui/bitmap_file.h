// A device-dependent bitmap made from a .bmp file.
#pragma once

#include <windows.h>

#include <string>

#include "client-runtime/ui/gdi_objects.h"

namespace wexlor {

// Reads the whole file `name` (".BMP" is appended when its file name has no
// dot) and makes a bitmap for `dc` from its header and bits. Null when the
// file is missing, cut short, larger than 16 MiB, or its header describes
// more than it holds.
UniqueBitmap LoadBitmapFile(std::string name, HDC dc);

}  // namespace wexlor
