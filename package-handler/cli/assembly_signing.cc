/*
 * Makes P-256 key pairs and signs assembly bytes with them through OpenSSL. Key making checks the
 * name first, builds both file contents in memory and then writes the private file before the
 * public one. Signing loads the PEM key, checks its curve, signs and repacks OpenSSL's DER result
 * as two fixed-width numbers for the signature file. Both directions derive the key name from the
 * file path, so renaming a key file changes the name that its signatures carry. Failures come back
 * as false with a message in `error`.
 */
#include "package-handler/cli/assembly_signing.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/signature_file.h"
#include "package-handler/cli/posix_files.h"

namespace tarvik {
namespace {

constexpr char kCurve[] = "P-256";
// A raw signature is r followed by s, each taking half of the bytes.
constexpr size_t kCoordinateBytes = common::kP256SignatureBytes / 2;
// Private keys are small; anything larger is no key.
constexpr size_t kMaxKeyFileBytes = 64 * 1024;

// The free function is a template argument, so the smart pointers store no deleter. It must return
// void, which is why BIO uses BIO_free_all: BIO_free returns int and would not match.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using UniquePkey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using UniqueMdContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using UniqueBio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using UniqueEcdsaSig = std::unique_ptr<ECDSA_SIG, Freer<ECDSA_SIG, ECDSA_SIG_free>>;

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // `end`.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Creates `path` with mode 0600 (never replacing a file) and writes `bytes`.
bool WriteNewFile(const std::string& path, const std::string& bytes, mode_t mode, std::string* error) {
  // O_EXCL makes an existing path fail with EEXIST, even when it is a symbolic link. The umask can
  // still take bits away from `mode`.
  const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!file) {
    *error = ErrorText(path, errno);
    return false;
  }
  size_t written = 0;
  // write may accept only part of the bytes, so the loop resumes at `written`. An interrupted call
  // is repeated; a result of 0 counts as failure, since repeating it might never end.
  while (written < bytes.size()) {
    const ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *error = ErrorText(path, errno);
      return false;
    }
    written += static_cast<size_t>(put);
  }
  if (::fsync(file.get()) != 0) {
    *error = ErrorText(path, errno);
    return false;
  }
  return true;
}

bool IsP256(EVP_PKEY* key) {
  char group[64] = {};
  size_t length = 0;
  // OpenSSL reports P-256 under the name prime256v1. A key on another 256-bit curve would give a
  // signature of the same size, so the later length checks could not tell it apart.
  return EVP_PKEY_is_a(key, "EC") &&
         EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &length) == 1 &&
         std::string(group, length) == "prime256v1";
}

// The uncompressed point of `key`.
bool PublicPoint(EVP_PKEY* key, std::string* point) {
  unsigned char bytes[common::kP256PointBytes + 1];
  size_t length = 0;
  // The leading byte 0x04 marks the uncompressed form; a compressed point is refused here by its
  // length and first byte.
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, bytes, sizeof(bytes),
                                      &length) != 1 ||
      length != common::kP256PointBytes || bytes[0] != 0x04) {
    return false;
  }
  point->assign(reinterpret_cast<const char*>(bytes), length);
  return true;
}

}  // namespace

std::string KeyNameOf(const std::string& key_path) {
  const size_t slash = key_path.rfind('/');
  std::string name = slash == std::string::npos ? key_path : key_path.substr(slash + 1);
  // One suffix at most is removed: "keys/build.key" gives "build", and "a.pub.key" gives "a.pub".
  for (const char* suffix : {kPrivateKeySuffix, kPublicKeySuffix}) {
    if (EndsWith(name, suffix)) {
      name.resize(name.size() - std::string(suffix).size());
      break;
    }
  }
  return common::IsValidKeyName(name) ? name : std::string();
}

bool GenerateKeyPair(const std::string& name_path, std::string* error) {
  if (KeyNameOf(name_path).empty()) {
    *error = name_path + ": a key name has 1 to 64 letters, digits, \".\", \"_\" or \"-\"";
    return false;
  }
  const UniquePkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurve));
  std::string point;
  if (!key || !PublicPoint(key.get(), &point)) {
    *error = "no P-256 key could be made";
    return false;
  }
  const UniqueBio memory(BIO_new(BIO_s_mem()));
  char* pem = nullptr;
  long pem_size = 0;
  // No cipher and no passphrase are passed, so the PEM text is unencrypted and the file mode is
  // what restricts access to it. `pem` points into the memory BIO, which must live until the text
  // is copied below.
  if (!memory || PEM_write_bio_PrivateKey(memory.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      (pem_size = BIO_get_mem_data(memory.get(), &pem)) <= 0) {
    *error = "the private key could not be written out";
    return false;
  }
  const std::string private_path = name_path + kPrivateKeySuffix;
  const std::string public_path = name_path + kPublicKeySuffix;
  // Checked before anything is written, so an existing public key does not first cost a new
  // private file.
  if (::access(public_path.c_str(), F_OK) == 0) {
    *error = public_path + ": exists already";
    return false;
  }
  if (!WriteNewFile(private_path, std::string(pem, static_cast<size_t>(pem_size)), 0600, error)) return false;
  // If the public file fails, the private one just created is removed; left behind, it would block
  // the next attempt through O_EXCL.
  if (!WriteNewFile(public_path, common::PublicKeyLine(point) + "\n", 0644, error)) {
    ::unlink(private_path.c_str());
    return false;
  }
  return true;
}

bool SignAssemblyBytes(const std::string& assembly, const std::string& key_path,
                       std::string* signature_file, std::string* error) {
  common::AssemblySignature signature;
  signature.key_name = KeyNameOf(key_path);
  // KeyNameOf also accepts a .pub path, so the private suffix needs a test of its own.
  if (signature.key_name.empty() || !EndsWith(key_path, kPrivateKeySuffix)) {
    *error = key_path + ": not a private key file NAME.key";
    return false;
  }
  std::string pem;
  {
    const UniqueFd file = OpenRegularFile(key_path, nullptr, error);
    if (!file) return false;
    if (!ReadUpTo(file.get(), kMaxKeyFileBytes, &pem, error)) return false;
  }
  const UniqueBio memory(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  const UniquePkey key(memory ? PEM_read_bio_PrivateKey(memory.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || !IsP256(key.get())) {
    *error = key_path + ": not a P-256 private key";
    return false;
  }
  const UniqueMdContext context(EVP_MD_CTX_new());
  unsigned char der[128];
  size_t der_size = sizeof(der);
  // `der_size` goes in as the buffer's capacity and comes out as the signature's length, which
  // varies with the values of r and s.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), der, &der_size, reinterpret_cast<const unsigned char*>(assembly.data()),
                     assembly.size()) != 1) {
    *error = "the assembly could not be signed";
    return false;
  }
  // d2i_ECDSA_SIG advances the pointer it is given, hence the separate variable.
  const unsigned char* at = der;
  const UniqueEcdsaSig parsed(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(der_size)));
  unsigned char raw[common::kP256SignatureBytes];
  // BN_bn2binpad pads with leading zeros, so an r that needs one byte less than its half still
  // fills it and s starts at the fixed offset.
  if (!parsed ||
      BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), raw, kCoordinateBytes) != static_cast<int>(kCoordinateBytes) ||
      BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), raw + kCoordinateBytes, kCoordinateBytes) !=
          static_cast<int>(kCoordinateBytes)) {
    *error = "the signature could not be encoded";
    return false;
  }
  signature.signature.assign(reinterpret_cast<const char*>(raw), sizeof(raw));
  *signature_file = common::FormatSignatureFile(signature);
  return true;
}

}  // namespace tarvik
