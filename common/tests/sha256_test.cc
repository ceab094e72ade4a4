// SHA-256 over CNG: known vectors whole and in pieces, across the worker's
// blocks, files, and the pin comparison that never lets a malformed value
// pass.
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "testing/test_support.h"

namespace common {
namespace {

const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kMillionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

TEST(Sha256Test, KnownVectorsWholeAndInPieces) {
  EXPECT_EQ(Sha256Hex(""), kEmpty);
  EXPECT_EQ(Sha256Hex("abc"), kAbc);
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), kMillionA);

  // Uneven pieces, and Finish starting the next digest.
  Sha256 digest;
  const std::string a(1001, 'a');
  // Even i feeds 1001 bytes and odd i 999, so the 500 pairs of 2000 bytes add up to the million of
  // kMillionA. Neither size is a multiple of SHA-256's 64-byte block, so a partial block has to
  // carry over from call to call.
  for (int i = 0; i < 1000; ++i) digest.Update(a.data(), i % 2 ? 999 : 1001);
  EXPECT_EQ(digest.Finish(), kMillionA);
  digest.Update("abc", 3);
  EXPECT_EQ(digest.Finish(), kAbc);
  // With no Update since the last Finish the digest is that of empty input, so nothing of "abc"
  // was left behind.
  EXPECT_EQ(digest.Finish(), kEmpty);

  // Were these five bytes to survive the Reset, the result below would be the digest of
  // "staleabc".
  digest.Update("stale", 5);
  digest.Reset();
  digest.Update("ab", 2);
  digest.Update("c", 1);
  EXPECT_EQ(digest.Finish(), kAbc);
}

// Many blocks of the worker, in pieces that straddle them; a Reset drops
// blocks still queued.
TEST(Sha256Test, DigestsAcrossTheWorkersBlocks) {
  const size_t size = 9 * 1024 * 1024 + 5;
  std::string digits;
  while (digits.size() < size) digits += "0123456789";
  digits.resize(size);
  const std::string expected = "384c3f87b08e41805d6a348fd589397eb96b22a3ac4f8dcabec157302f9b0f05";
  EXPECT_EQ(Sha256Hex(digits), expected);

  Sha256 digest;
  // The 9437189 bytes go in as twelve full pieces and a last one of 103865; std::min keeps that
  // one within the text.
  for (size_t at = 0; at < size; at += 777777) digest.Update(digits.data() + at, std::min<size_t>(777777, size - at));
  EXPECT_EQ(digest.Finish(), expected);
  digest.Update(digits.data(), 6 * 1024 * 1024);
  digest.Reset();
  digest.Update("abc", 3);
  EXPECT_EQ(digest.Finish(), kAbc);
}

TEST(Sha256Test, DigestsFilesInOnePass) {
  testing_support::TempDir temp;
  EXPECT_EQ(FileSha256(temp.WriteFile("abc.bin", "abc")), kAbc);
  EXPECT_EQ(FileSha256(temp.WriteFile("empty.bin", "")), kEmpty);
  // Larger than one read.
  EXPECT_EQ(FileSha256(temp.WriteFile("a.bin", std::string(3 * 1024 * 1024, 'a'))),
            Sha256Hex(std::string(3 * 1024 * 1024, 'a')));
  // A path that can't be read gives an empty text, while an empty file gives kEmpty, so callers
  // can tell the two apart.
  EXPECT_EQ(FileSha256(temp.Join("absent.bin")), "");
  EXPECT_EQ(FileSha256(temp.Join("")), "");
}

TEST(Sha256Test, APinMatchesOnlyTheSameWellFormedDigest) {
  std::string upper = kAbc;
  // std::toupper is undefined for negative values other than EOF, hence the cast through unsigned
  // char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Letter case doesn't matter, but both sides must be 64 hex digits. Several rows pair a
  // malformed text with itself, which plain string equality would accept: 63 and 65 characters, a
  // space, the letter g, and a NUL that keeps the length at 64.
  const struct {
    std::string expected;
    std::string actual;
    bool match;
  } cases[] = {
      {kAbc, kAbc, true},
      {upper, kAbc, true},
      {kAbc, upper, true},
      {kAbc, kEmpty, false},
      {"", "", false},
      {kAbc.substr(0, 63), kAbc.substr(0, 63), false},
      {kAbc + "0", kAbc + "0", false},
      {" " + kAbc.substr(1), " " + kAbc.substr(1), false},
      {std::string(64, 'g'), std::string(64, 'g'), false},
      {kAbc, "", false},
      {"", kAbc, false},
      {std::string(kAbc).replace(10, 1, 1, '\0'), std::string(kAbc).replace(10, 1, 1, '\0'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackageMatchesPin(c.expected, c.actual), c.match) << c.expected << " / " << c.actual;
  }
}

}  // namespace
}  // namespace common
