/*
 * Converts strings between the ANSI code page and UTF-16, and moves them across the COM edge as
 * BSTRs. Outgoing text runs through Widen into a fresh BSTR. Incoming text is narrowed into a
 * local string first and moved into the caller's field last, so a failure leaves the old value in
 * place. NarrowExactly is the strict path, which reports loss where Narrow lets the system
 * substitute characters.
 */
#include "framework/bstr.h"

#include "framework/hresult.h"

#include <new>
#include <utility>

namespace fw {

std::wstring Widen(const std::string& text) {
  // The conversion API treats a zero length as an error, so empty text is answered here.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // The first call only measures. With an explicit size no terminator is counted and embedded
  // nulls are kept: "abc" gives 3, not 4.
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(length, L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(const wchar_t* text, size_t length) {
  if (!text || length == 0) return std::string();
  const int size = static_cast<int>(length);
  const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string narrow(bytes, '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text, size, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

UniqueBstr ToBstr(const std::string& text) {
  const std::wstring wide = Widen(text);
  return UniqueBstr(::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

HRESULT ReturnBstr(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  try {
    UniqueBstr b = ToBstr(text);
    if (!b) return E_OUTOFMEMORY;
    *out = b.release();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT StoreBstr(BSTR value, std::string* field, void (*adjust)(std::string*)) {
  try {
    std::string text = FromBstr(value);
    if (adjust) adjust(&text);
    *field = std::move(text);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT StoreAcceptedBstr(BSTR value, std::string* field, bool (*accept)(const std::string&)) {
  std::string text;
  // A null BSTR reaches `accept` as "", so the predicate also decides whether empty input is
  // allowed.
  PROPAGATE_HR(StoreBstr(value, &text));
  if (!accept(text)) return E_INVALIDARG;
  *field = std::move(text);
  return S_OK;
}

bool NarrowExactly(const wchar_t* text, size_t length, std::string* out) {
  if (length == 0) {
    out->clear();
    return true;
  }
  const int size = static_cast<int>(length);
  // A UTF-8 code page takes every character; it only refuses broken text.
  const bool utf8 = ::GetACP() == CP_UTF8;
  // Each flag is valid only for its kind of code page, and the API rejects a used-default pointer
  // for UTF-8. There an unpaired surrogate makes the call return 0; elsewhere `lossy` reports the
  // loss.
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL lossy = FALSE;
  const int bytes = ::WideCharToMultiByte(CP_ACP, flags, text, size, nullptr, 0, nullptr,
                                          utf8 ? nullptr : &lossy);
  if (bytes <= 0 || lossy) return false;
  std::string narrow(static_cast<size_t>(bytes), '\0');
  if (::WideCharToMultiByte(CP_ACP, flags, text, size, narrow.data(), bytes, nullptr,
                            utf8 ? nullptr : &lossy) != bytes ||
      lossy) {
    return false;
  }
  *out = std::move(narrow);
  return true;
}

}  // namespace fw
