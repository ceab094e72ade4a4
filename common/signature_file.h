// Signed assemblies, the portable part: the one-line public key of a
// deployment key and the text of an assembly's ".sig" file. Both sides use
// it: the build machine's signer and the client's check.
//
// A public key line is the base64 of the uncompressed P-256 point (0x04, X,
// Y). A signature file is two lines:
//   key=<name of the signing key>
//   signature=<base64 of r||s, 64 bytes, ECDSA P-256 over the SHA-256 of the
//             assembly's exact bytes>
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

inline constexpr char kSignatureSuffix[] = ".sig";
// Bytes of an uncompressed P-256 point and of a raw r||s signature.
inline constexpr size_t kP256PointBytes = 65;
inline constexpr size_t kP256SignatureBytes = 64;
// A signature file is never longer; a longer one is malformed.
inline constexpr size_t kMaxSignatureFileBytes = 1024;
// Longest key name.
inline constexpr size_t kMaxKeyNameLength = 64;

struct AssemblySignature {
  std::string key_name;
  std::string signature;  // r||s, kP256SignatureBytes
};

// Standard base64 with padding.
std::string Base64Encode(std::string_view bytes);
// Strict: only the standard alphabet, padding where due, nothing else.
bool Base64Decode(std::string_view text, std::string* bytes);

// 1 to kMaxKeyNameLength letters, digits, ".", "_" and "-", not starting
// with ".": usable as a file name and as a registry value name.
bool IsValidKeyName(std::string_view name);

// The line of a public key (without a line end).
std::string PublicKeyLine(std::string_view point);
// The point of a public key line; blanks and one line end around it are
// allowed. False for anything but a 65-byte point starting with 0x04.
bool ParsePublicKeyLine(std::string_view line, std::string* point);

// The text of a signature file, lines ending in "\n".
std::string FormatSignatureFile(const AssemblySignature& signature);
// False when `text` is not exactly the two lines (either line end, the last
// one optional), the key name is not valid or the signature is not 64 bytes.
bool ParseSignatureFile(std::string_view text, AssemblySignature* signature);

}  // namespace common
