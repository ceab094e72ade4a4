// HRESULT helpers: conversion at the call, early return.
#pragma once

#include <windows.h>

namespace fw {

// A registry or Win32 result code as an HRESULT (0 stays S_OK).
inline HRESULT HrFromWin32(LONG code) { return HRESULT_FROM_WIN32(static_cast<DWORD>(code)); }

// The Win32 code inside a failed HRESULT; ERROR_SUCCESS for any success.
inline LONG Win32FromHr(HRESULT hr) {
  return SUCCEEDED(hr) ? ERROR_SUCCESS : static_cast<LONG>(HRESULT_CODE(hr));
}

// The calling thread's last error as an HRESULT; E_FAIL when it is
// NO_ERROR, so that a failure never reads as success.
inline HRESULT HrFromLastError() {
  const DWORD error = ::GetLastError();
  return error != NO_ERROR ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Stores `value` in `*out` (for [out, retval] numbers); E_POINTER when null.
template <typename T, typename Value>
HRESULT ReturnValue(const Value& value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace fw

#define PROPAGATE_HR(x)              \
  do {                               \
    const HRESULT hr_ = (x);         \
    if (FAILED(hr_)) return hr_;     \
  } while (0)

// Wraps the body of a COM method or export so that no exception leaves it.
#define COM_METHOD_GUARD_BEGIN try {
#define COM_METHOD_GUARD_END                 \
  }                                          \
  catch (const std::bad_alloc&) {            \
    return E_OUTOFMEMORY;                    \
  }                                          \
  catch (...) {                              \
    return E_UNEXPECTED;                     \
  }
