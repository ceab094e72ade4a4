#include "framework/bstr.h"

#include <new>
#include <utility>

namespace fw {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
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

}  // namespace fw
