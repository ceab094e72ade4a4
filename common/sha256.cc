#include "common/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "framework/unique_resource.h"

namespace common {
namespace {

constexpr ULONG kDigestBytes = 32;
constexpr DWORD kFileChunk = 1024 * 1024;

// The provider, opened once for the process and kept.
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    return BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ? opened
                                                                                                       : nullptr;
  }();
  return provider;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsDigestHex(const std::string& text) {
  return text.size() == kSha256HexLength && std::all_of(text.begin(), text.end(), IsHexDigit);
}

char Lower(char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;

  void Open() {
    failed = !Provider() || !BCRYPT_SUCCESS(::BCryptCreateHash(Provider(), &hash, nullptr, 0, nullptr, 0, 0));
    if (failed) hash = nullptr;
  }
  void Close() {
    if (hash) ::BCryptDestroyHash(hash);
    hash = nullptr;
  }
};

Sha256::Sha256() : state_(new State) { state_->Open(); }

Sha256::~Sha256() { state_->Close(); }

void Sha256::Update(const void* data, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length > 0 && !state_->failed) {
    const ULONG part = static_cast<ULONG>(std::min<size_t>(length, MAXLONG));
    state_->failed = !BCRYPT_SUCCESS(::BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), part, 0));
    bytes += part;
    length -= part;
  }
}

std::string Sha256::Finish() {
  unsigned char digest[kDigestBytes];
  const bool ok = !state_->failed && BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, digest, kDigestBytes, 0));
  Reset();
  if (!ok) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(kSha256HexLength);
  for (const unsigned char b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

void Sha256::Reset() {
  state_->Close();
  state_->Open();
}

std::string Sha256Hex(const std::string& data) {
  Sha256 digest;
  digest.Update(data.data(), data.size());
  return digest.Finish();
}

std::string FileSha256(const std::string& path) {
  fw::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return {};
  Sha256 digest;
  std::vector<char> buffer(kFileChunk);
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer.data(), kFileChunk, &read, nullptr)) return {};
    if (read == 0) break;
    digest.Update(buffer.data(), read);
  }
  return digest.Finish();
}

bool PackageMatchesPin(const std::string& expected_hex, const std::string& actual_hex) {
  if (!IsDigestHex(expected_hex) || !IsDigestHex(actual_hex)) return false;
  return std::equal(expected_hex.begin(), expected_hex.end(), actual_hex.begin(),
                    [](char a, char b) { return Lower(a) == Lower(b); });
}

}  // namespace common
