#include "common/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/unique_resource.h"

namespace common {
namespace {

constexpr ULONG kDigestBytes = 32;
constexpr DWORD kFileChunk = 1024 * 1024;
// Bytes handed to the worker at a time, and how many such blocks may wait.
constexpr size_t kBlockBytes = 1024 * 1024;
constexpr size_t kQueuedBlocks = 4;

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
  // Of CNG; set by the worker while it runs, read by the caller once the
  // queue is drained.
  bool failed = false;
  // The block being filled by Update, on the caller's thread.
  std::vector<unsigned char> filling;

  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<unsigned char>> queued;  // full blocks, oldest first
  std::vector<std::vector<unsigned char>> spare;  // hashed blocks to reuse
  bool hashing = false;                           // the worker holds a block
  bool stopping = false;
  std::thread worker;

  void Open() {
    failed = !Provider() || !BCRYPT_SUCCESS(::BCryptCreateHash(Provider(), &hash, nullptr, 0, nullptr, 0, 0));
    if (failed) hash = nullptr;
  }
  void Close() {
    if (hash) ::BCryptDestroyHash(hash);
    hash = nullptr;
  }

  void HashNow(const unsigned char* bytes, size_t length) {
    while (length > 0 && !failed) {
      const ULONG part = static_cast<ULONG>(std::min<size_t>(length, MAXLONG));
      failed = !BCRYPT_SUCCESS(::BCryptHashData(hash, const_cast<PUCHAR>(bytes), part, 0));
      bytes += part;
      length -= part;
    }
  }

  // Hands the full block to the worker, waiting while kQueuedBlocks wait.
  void Queue() {
    std::unique_lock<std::mutex> hold(lock);
    if (!worker.joinable()) worker = std::thread([this] { Work(); });
    changed.wait(hold, [this] { return queued.size() < kQueuedBlocks; });
    queued.push_back(std::move(filling));
    filling.clear();
    if (!spare.empty()) {
      filling = std::move(spare.back());
      spare.pop_back();
    }
    changed.notify_all();
  }

  void Work() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [this] { return stopping || !queued.empty(); });
      if (stopping) return;
      std::vector<unsigned char> block = std::move(queued.front());
      queued.pop_front();
      hashing = true;
      hold.unlock();
      HashNow(block.data(), block.size());
      block.clear();
      hold.lock();
      spare.push_back(std::move(block));
      hashing = false;
      changed.notify_all();
    }
  }

  // Waits until the worker has hashed every queued block.
  void Drain() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return queued.empty() && !hashing; });
  }

  // Drops the queued blocks and waits for the one being hashed.
  void Discard() {
    std::unique_lock<std::mutex> hold(lock);
    for (std::vector<unsigned char>& block : queued) {
      block.clear();
      spare.push_back(std::move(block));
    }
    queued.clear();
    changed.wait(hold, [this] { return !hashing; });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    changed.notify_all();
    if (worker.joinable()) worker.join();
  }
};

Sha256::Sha256() : state_(new State) { state_->Open(); }

Sha256::~Sha256() {
  state_->Stop();
  state_->Close();
}

void Sha256::Update(const void* data, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  State& state = *state_;
  while (length > 0) {
    if (state.filling.capacity() < kBlockBytes) state.filling.reserve(kBlockBytes);
    const size_t part = std::min(length, kBlockBytes - state.filling.size());
    state.filling.insert(state.filling.end(), bytes, bytes + part);
    bytes += part;
    length -= part;
    if (state.filling.size() == kBlockBytes) state.Queue();
  }
}

std::string Sha256::Finish() {
  State& state = *state_;
  state.Drain();
  state.HashNow(state.filling.data(), state.filling.size());
  unsigned char digest[kDigestBytes];
  const bool ok = !state.failed && BCRYPT_SUCCESS(::BCryptFinishHash(state.hash, digest, kDigestBytes, 0));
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
  State& state = *state_;
  state.Discard();
  state.filling.clear();
  state.Close();
  state.Open();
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
