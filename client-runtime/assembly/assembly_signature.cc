/*
 * Decides whether an assembly may be used while deployment keys are listed. The keys come from the
 * registry; the assembly and its signature file are read whole, the signature names its key, and
 * CNG verifies it over the SHA-256 digest of the assembly's bytes. The outcome becomes a refusal
 * with a status code and a text, where code 0 means accepted. The key list is passed in to the
 * checks, and an empty one makes the two file checks accept without reading either file.
 */
#include "client-runtime/assembly/assembly_signature.h"

#include <bcrypt.h>

#include "client-runtime/assembly/assembly_database.h"
#include "client-runtime/resources/resource_ids.h"
#include "common/file_paths.h"
#include "common/profile_values.h"
#include "common/sha256.h"
#include "common/signature_file.h"
#include "common/version.h"
#include "framework/reg_key.h"
#include "framework/strings.h"
#include "framework/unique_resource.h"

namespace wexlor {
namespace {

// A public key line is about 90 characters.
constexpr DWORD kMaxKeyLineBytes = 1024;
// Larger files are no assembly.
constexpr size_t kMaxAssemblyBytes = 64 * 1024 * 1024;
constexpr ULONG kCoordinateBytes = 32;
// A longer signature file is read, and found malformed.
constexpr size_t kMaxSignatureRead = 64 * 1024;
// The status of an assembly that breaks a rule of signed assemblies.
constexpr long kStatusAssemblyRuleBroken = IDS_ASSEMBLY_OLDER;

struct AlgorithmTraits {
  static BCRYPT_ALG_HANDLE Invalid() { return nullptr; }
  static bool Valid(BCRYPT_ALG_HANDLE h) { return h != nullptr; }
  static void Close(BCRYPT_ALG_HANDLE h) { ::BCryptCloseAlgorithmProvider(h, 0); }
};
struct KeyTraits {
  static BCRYPT_KEY_HANDLE Invalid() { return nullptr; }
  static bool Valid(BCRYPT_KEY_HANDLE h) { return h != nullptr; }
  static void Close(BCRYPT_KEY_HANDLE h) { ::BCryptDestroyKey(h); }
};
using UniqueAlgorithm = fw::UniqueResource<BCRYPT_ALG_HANDLE, AlgorithmTraits>;
using UniqueKey = fw::UniqueResource<BCRYPT_KEY_HANDLE, KeyTraits>;

// Takes lower-case digits; anything else, upper-case A to F included, gives -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 32 digest bytes of `bytes`; false when CNG failed.
bool Digest(const std::string& bytes, std::string* digest) {
  const std::string hex = common::Sha256Hex(bytes);
  if (hex.size() != common::kSha256HexLength) return false;
  digest->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    // High digit first: "a7" gives 10 << 4 | 7, which is 167.
    digest->push_back(static_cast<char>(HexValue(hex[i]) << 4 | HexValue(hex[i + 1])));
  }
  return true;
}

// True when `signature` (r||s) of `digest` is by the P-256 key `point`.
bool VerifiedBy(const std::string& point, const std::string& digest, const std::string& signature) {
  UniqueAlgorithm algorithm;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  // BCRYPT_ECCKEY_BLOB, then X and Y: the point without its 0x04.
  std::string blob(sizeof(BCRYPT_ECCKEY_BLOB), '\0');
  BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kCoordinateBytes};
  blob.replace(0, sizeof(header), reinterpret_cast<const char*>(&header), sizeof(header));
  blob += point.substr(1);
  // Declared after the algorithm, so the key is destroyed before the provider is closed.
  UniqueKey key;
  if (!BCRYPT_SUCCESS(::BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.put(),
                                            reinterpret_cast<PUCHAR>(&blob[0]), static_cast<ULONG>(blob.size()),
                                            0))) {
    return false;
  }
  std::string digest_bytes = digest;
  std::string signature_bytes = signature;
  // Zero is STATUS_SUCCESS; a wrong signature and a failed call both give false.
  return ::BCryptVerifySignature(key.get(), nullptr, reinterpret_cast<PUCHAR>(&digest_bytes[0]),
                                 static_cast<ULONG>(digest_bytes.size()),
                                 reinterpret_cast<PUCHAR>(&signature_bytes[0]),
                                 static_cast<ULONG>(signature_bytes.size()), 0) == 0;
}

// The whole file at `path`; false when it is missing, unreadable or too large.
bool ReadFileBytes(const std::string& path, size_t max_bytes, std::string* bytes) {
  // Sharing for reading alone makes the open fail while another process has the file open for
  // writing.
  fw::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && common::ReadSmallFile(file.get(), max_bytes, bytes);
}

std::string AssemblyVersionOf(const std::string& path) {
  // The file may have changed since the platform cached it.
  ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
  // A missing version reads as "", which the comparison in CheckFetchedAssembly takes as zero.
  return common::ReadProfileString(path, kAssemblyVersionSection, kKeyAssemblyVersion, "");
}

// The code equals the id of the message here. A mismatch leaves the switch and shares the last
// return with any value the cases do not name. `key_name` appears in the text for an unlisted key
// alone.
AssemblyRefusal RefusalOf(SignatureCheck check, const std::string& name, const std::string& key_name) {
  switch (check) {
    case SignatureCheck::kGood:
      return {};
    case SignatureCheck::kMissing:
      return {IDS_ASSEMBLY_SIGNATURE_MISSING, fw::FormatResourceString(IDS_ASSEMBLY_SIGNATURE_MISSING, {name})};
    case SignatureCheck::kMalformed:
      return {IDS_ASSEMBLY_SIGNATURE_MALFORMED, fw::FormatResourceString(IDS_ASSEMBLY_SIGNATURE_MALFORMED, {name})};
    case SignatureCheck::kUnlistedKey:
      return {IDS_ASSEMBLY_KEY_NOT_LISTED, fw::FormatResourceString(IDS_ASSEMBLY_KEY_NOT_LISTED, {name, key_name})};
    case SignatureCheck::kMismatch:
      break;
  }
  return {IDS_ASSEMBLY_SIGNATURE_MISMATCH, fw::FormatResourceString(IDS_ASSEMBLY_SIGNATURE_MISMATCH, {name})};
}

// The check of the assembly file at `path` with the signature file at
// `signature_path` ("" for none).
SignatureCheck CheckFile(const std::vector<DeploymentKey>& keys, const std::string& path,
                         const std::string& signature_path, std::string* key_name) {
  std::string bytes, signature_file;
  // A signature file that cannot be read counts as missing, not as malformed.
  const bool has_signature =
      !signature_path.empty() && ReadFileBytes(signature_path, kMaxSignatureRead, &signature_file);
  // An assembly that cannot be read or is over 64 MB is a mismatch, whatever the state of its
  // signature.
  if (!ReadFileBytes(path, kMaxAssemblyBytes, &bytes)) return SignatureCheck::kMismatch;
  return CheckAssemblySignature(bytes, has_signature ? &signature_file : nullptr, keys, key_name);
}

}  // namespace

std::vector<DeploymentKey> ListedDeploymentKeys() {
  std::vector<DeploymentKey> keys;
  fw::RegKey key;
  if (FAILED(key.Open(HKEY_LOCAL_MACHINE, kDeploymentKeysKey, KEY_QUERY_VALUE))) return keys;
  std::string name;
  // The first index that fails ends the list, normally the one past the last value.
  for (DWORD index = 0; SUCCEEDED(key.EnumValue(index, &name)); ++index) {
    DeploymentKey listed;
    listed.name = name;
    std::string line;
    DWORD type = 0;
    // A listed key whose line cannot be read still turns the checks on.
    if (SUCCEEDED(key.ReadText(name, kMaxKeyLineBytes, &line, &type)) && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // While the point stays empty, CheckAssemblySignature answers kMismatch for a signature that
      // names this key.
      common::ParsePublicKeyLine(line, &listed.point);
    }
    keys.push_back(listed);
  }
  return keys;
}

// The tests run from the signature file to the key to the signature itself, and the first that
// fails gives the result. `*key_name` is set once the file parses, so a refusal can name a key
// that is not listed.
SignatureCheck CheckAssemblySignature(const std::string& bytes, const std::string* signature_file,
                                      const std::vector<DeploymentKey>& keys, std::string* key_name) {
  if (!signature_file) return SignatureCheck::kMissing;
  common::AssemblySignature signature;
  if (!common::ParseSignatureFile(*signature_file, &signature)) return SignatureCheck::kMalformed;
  *key_name = signature.key_name;
  const DeploymentKey* listed = nullptr;
  for (const DeploymentKey& key : keys) {
    // Names match without regard to case, and the first listed match is used.
    if (::lstrcmpiA(key.name.c_str(), signature.key_name.c_str()) == 0) {
      listed = &key;
      break;
    }
  }
  if (!listed) return SignatureCheck::kUnlistedKey;
  std::string digest;
  // The order matters: an empty point stops here, before VerifiedBy takes it apart.
  if (listed->point.empty() || !Digest(bytes, &digest) || !VerifiedBy(listed->point, digest, signature.signature)) {
    return SignatureCheck::kMismatch;
  }
  return SignatureCheck::kGood;
}

std::string SignaturePathOf(const std::string& path) { return path + common::kSignatureSuffix; }

// The signature comes first, then the version against the local copy. The version rule applies
// when that copy has a good signature of its own; otherwise its version holds nothing back and the
// fetched assembly is accepted.
AssemblyRefusal CheckFetchedAssembly(const std::vector<DeploymentKey>& keys, const std::string& name,
                                     const std::string& fetched_path, const std::string& signature_path,
                                     const std::string& local_path) {
  if (keys.empty()) return {};
  std::string key_name;
  const SignatureCheck check = CheckFile(keys, fetched_path, signature_path, &key_name);
  if (check != SignatureCheck::kGood) return RefusalOf(check, name, key_name);
  if (!common::PathExists(SignaturePathOf(local_path)) ||
      CheckFile(keys, local_path, SignaturePathOf(local_path), &key_name) != SignatureCheck::kGood) {
    return {};
  }
  const std::string version = AssemblyVersionOf(fetched_path);
  const std::string local_version = AssemblyVersionOf(local_path);
  // Equal versions pass: over a local 2.0, a fetched 2.0 is accepted and a 1.9 is refused.
  if (common::CompareVersions(version, local_version, common::EmptyVersionRule::kAsZero) < 0) {
    return {kStatusAssemblyRuleBroken, fw::FormatResourceString(IDS_ASSEMBLY_OLDER, {name, version, local_version})};
  }
  return {};
}

AssemblyRefusal CheckLocalAssembly(const std::vector<DeploymentKey>& keys, const std::string& path) {
  if (keys.empty()) return {};
  std::string key_name;
  return RefusalOf(CheckFile(keys, path, SignaturePathOf(path), &key_name), common::FileNamePart(path), key_name);
}

AssemblyRefusal LoneSignatureRefusal(const std::string& target) {
  // The code is shared with the other broken rules; the text tells them apart.
  return {kStatusAssemblyRuleBroken,
          fw::FormatResourceString(IDS_SIGNATURE_ONLY_WITH_ASSEMBLY, {common::FileNamePart(target)})};
}

AssemblyRefusal UnpinnedPackageRefusal(const std::string& assembly_path, const std::string& package) {
  return {kStatusAssemblyRuleBroken,
          fw::FormatResourceString(IDS_ASSEMBLY_PACKAGE_UNPINNED, {common::FileNamePart(assembly_path), package})};
}

}  // namespace wexlor
