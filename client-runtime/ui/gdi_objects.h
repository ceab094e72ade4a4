// Owners of the GDI handles that the banner paints with.
#pragma once

#include <windows.h>

#include "framework/unique_resource.h"

namespace wexlor {

// Traits of a handle that is invalid when null and closed by `close`.
template <typename T, auto close>
struct NullHandleTraits {
  static T Invalid() { return nullptr; }
  static bool Valid(T handle) { return handle != nullptr; }
  static void Close(T handle) { close(handle); }
};
using UniqueFont = fw::UniqueResource<HFONT, NullHandleTraits<HFONT, &::DeleteObject>>;
using UniqueBrush = fw::UniqueResource<HBRUSH, NullHandleTraits<HBRUSH, &::DeleteObject>>;
using UniquePen = fw::UniqueResource<HPEN, NullHandleTraits<HPEN, &::DeleteObject>>;
using UniqueBitmap = fw::UniqueResource<HBITMAP, NullHandleTraits<HBITMAP, &::DeleteObject>>;
using UniqueMemoryDc = fw::UniqueResource<HDC, NullHandleTraits<HDC, &::DeleteDC>>;
using UniqueIcon = fw::UniqueResource<HICON, NullHandleTraits<HICON, &::DestroyIcon>>;

// Selects `object` into `dc` for the scope and puts the previous one back.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
  ~SelectedObject() { ::SelectObject(dc_, previous_); }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace wexlor
