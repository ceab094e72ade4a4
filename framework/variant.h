// VARIANTs and script booleans (VARIANT_BOOL) at the COM edge.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "framework/hresult.h"

namespace fw {

// Contains one VARIANT: initialised when made, cleared when it goes.
class UniqueVariant {
 public:
  UniqueVariant() { ::VariantInit(&value_); }
  ~UniqueVariant() { ::VariantClear(&value_); }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;

  // NOTE: mingw-w64 declares VARIANT sources non-const, so get() is too.
  VARIANT* get() { return &value_; }
  VARTYPE vt() const { return V_VT(&value_); }
  // For out-parameters: clears the current value first.
  VARIANT* put() {
    ::VariantClear(&value_);
    return &value_;
  }
  // Hands the value to the caller, who must clear it; leaves VT_EMPTY.
  [[nodiscard]] VARIANT release() {
    VARIANT value = value_;
    ::VariantInit(&value_);
    return value;
  }

 private:
  VARIANT value_;
};

// True only for the script value true (VARIANT_TRUE).
inline bool IsVariantTrue(VARIANT_BOOL b) { return b == VARIANT_TRUE; }
inline VARIANT_BOOL ToVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// Stores `value` in `*out` (for [out, retval] booleans); E_POINTER when null.
inline HRESULT ReturnBool(bool value, VARIANT_BOOL* out) {
  return ReturnValue(ToVariantBool(value), out);
}

}  // namespace fw
