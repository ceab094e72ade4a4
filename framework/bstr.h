// Narrow (ANSI code page) strings inside, BSTRs at the COM edge.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "framework/unique_resource.h"

namespace fw {

struct BstrTraits {
  static BSTR Invalid() { return nullptr; }
  static bool Valid(BSTR b) { return b != nullptr; }
  static void Close(BSTR b) { ::SysFreeString(b); }
};
using UniqueBstr = UniqueResource<BSTR, BstrTraits>;

// Converts between the ANSI code page and UTF-16.
std::wstring Widen(const std::string& text);
std::string Narrow(const wchar_t* text, size_t length);

// A null BSTR reads as "".
inline std::string FromBstr(BSTR b) { return b ? Narrow(b, ::SysStringLen(b)) : std::string(); }

// A new BSTR; null only when out of memory.
UniqueBstr ToBstr(const std::string& text);

// Stores `text` as a new BSTR in `*out` (for [out, retval] strings). Never
// throws: E_OUTOFMEMORY when memory runs out.
HRESULT ReturnBstr(const std::string& text, BSTR* out);

// Stores `value` in `*field`, then applies `adjust` when given (for property
// setters). Never throws: E_OUTOFMEMORY, leaving `*field` alone, when memory
// runs out.
HRESULT StoreBstr(BSTR value, std::string* field, void (*adjust)(std::string*) = nullptr);

// As StoreBstr, but E_INVALIDARG, leaving `*field` alone, when `accept`
// refuses the narrow text.
HRESULT StoreAcceptedBstr(BSTR value, std::string* field, bool (*accept)(const std::string&));

// The narrow (ANSI) form of `length` characters at `text` when it is exact:
// false, leaving `*out` alone, when a character has no ANSI form (no
// best-fit substitute is taken).
bool NarrowExactly(const wchar_t* text, size_t length, std::string* out);

}  // namespace fw
