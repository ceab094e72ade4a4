// VARIANT by containment.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "framework/hresult.h"

namespace fw {

// Initialises and clears the VARIANT it contains.
class UniqueVariant {
 public:
  UniqueVariant() { ::VariantInit(&v_); }
  ~UniqueVariant() { ::VariantClear(&v_); }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;

  VARIANT* get() { return &v_; }
  const VARIANT& ref() const { return v_; }
  // Clears the value first; for out-parameters.
  VARIANT* put() {
    ::VariantClear(&v_);
    return &v_;
  }

 private:
  VARIANT v_;
};

// True only for the script value true (VARIANT_TRUE).
inline bool IsVariantTrue(VARIANT_BOOL b) { return b == VARIANT_TRUE; }
inline VARIANT_BOOL ToVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// Stores `value` in `*out` (for [out, retval] booleans); E_POINTER when null.
inline HRESULT ReturnBool(bool value, VARIANT_BOOL* out) {
  return ReturnValue(ToVariantBool(value), out);
}

}  // namespace fw
