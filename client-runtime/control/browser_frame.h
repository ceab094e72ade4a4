// The top window of the browser that hosts the control.
#pragma once

#include <windows.h>

namespace wexlor {

// Class of the browser's document view, the parent of the control's site.
inline constexpr char kDocumentViewClass[] = "Shell DocObject View";

// The parent of the site window's parent when that parent is the browser's
// document view; null otherwise (or without a site window).
HWND FindBrowserFrame(HWND site_window);

}  // namespace wexlor
