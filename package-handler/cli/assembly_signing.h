// Deployment keys and assembly signatures on the build machine (OpenSSL):
// ECDSA P-256 over the SHA-256 of an assembly's exact bytes.
#pragma once

#include <string>

namespace tarvik {

inline constexpr char kPrivateKeySuffix[] = ".key";
inline constexpr char kPublicKeySuffix[] = ".pub";

// The key name of a private or public key file: its base name without
// ".key" or ".pub". "" when that is no valid key name.
std::string KeyNameOf(const std::string& key_path);

// Writes `name_path`.key (PKCS#8 PEM, mode 0600, never over an existing
// file) and `name_path`.pub (the one public key line). False, with `error`
// set, on failure; a half-written pair is removed.
bool GenerateKeyPair(const std::string& name_path, std::string* error);

// The text of the signature file of `assembly` (its bytes) made with the
// private key file `key_path`. False, with `error` set, when the key cannot
// be read or is no P-256 key.
bool SignAssemblyBytes(const std::string& assembly, const std::string& key_path,
                       std::string* signature_file, std::string* error);

}  // namespace tarvik
