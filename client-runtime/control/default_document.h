// The default product's active document type (".fad"), registered with the
// control and left in place when the module is unregistered.
#pragma once

#include <windows.h>

#include <string>

namespace wexlor {

inline constexpr char kDefaultDocumentExtension[] = ".fad";
inline constexpr char kDefaultDocumentProgId[] = "PLWM.ActiveDocument";
inline constexpr char kDefaultDocumentContentType[] = "application/ferroview-d-fad";
// Class of the default product's active document.
inline constexpr CLSID kDefaultDocumentClsid = {
    0x5951093e, 0xfdc3, 0x43b9, {0x88, 0xe9, 0xc0, 0x2d, 0x6b, 0x81, 0xd1, 0x84}};

// Writes the extension key, the document's ProgID (with its class, icon
// `module_path`,1 and DocObject) and its MIME content type.
HRESULT RegisterDefaultDocument(const std::string& module_path);

}  // namespace wexlor
