// Script booleans (VARIANT_BOOL) at the COM edge.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "framework/hresult.h"

namespace fw {

// True only for the script value true (VARIANT_TRUE).
inline bool IsVariantTrue(VARIANT_BOOL b) { return b == VARIANT_TRUE; }
inline VARIANT_BOOL ToVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// Stores `value` in `*out` (for [out, retval] booleans); E_POINTER when null.
inline HRESULT ReturnBool(bool value, VARIANT_BOOL* out) {
  return ReturnValue(ToVariantBool(value), out);
}

}  // namespace fw
