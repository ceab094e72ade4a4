// Owners of the GDI handles that the banner paints with.
#pragma once

#include <windows.h>

#include "framework/unique_resource.h"

namespace wexlor {

using UniqueFont = fw::UniqueResource<HFONT, fw::NullHandleTraits<HFONT, &::DeleteObject>>;
using UniqueBrush = fw::UniqueResource<HBRUSH, fw::NullHandleTraits<HBRUSH, &::DeleteObject>>;
using UniquePen = fw::UniqueResource<HPEN, fw::NullHandleTraits<HPEN, &::DeleteObject>>;
using UniqueBitmap = fw::UniqueResource<HBITMAP, fw::NullHandleTraits<HBITMAP, &::DeleteObject>>;
using UniqueMemoryDc = fw::UniqueResource<HDC, fw::NullHandleTraits<HDC, &::DeleteDC>>;
using UniqueIcon = fw::UniqueResource<HICON, fw::NullHandleTraits<HICON, &::DestroyIcon>>;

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
