/*
 * Climbs two parents from the site window, and returns the second only if the first has the
 * document view's class; otherwise returns null.
 */
#include "client-runtime/control/browser_frame.h"

#include <cstring>

namespace wexlor {

HWND FindBrowserFrame(HWND site_window) {
  if (!site_window) return nullptr;
  const HWND view = ::GetParent(site_window);
  if (!view) return nullptr;
  char class_name[MAX_PATH + 1] = {};
  if (!::GetClassNameA(view, class_name, sizeof(class_name))) return nullptr;
  if (std::strcmp(class_name, kDocumentViewClass) != 0) return nullptr;
  return ::GetParent(view);
}

}  // namespace wexlor
