/*
 * Checks the text forms of keys and signatures: Base64, key names, the public key line and the
 * two-line signature file. Each test accepts well-formed values, reading encoded ones back to the
 * same bytes, and then feeds near misses that have to be refused. The later tests rest on the
 * earlier ones, since a signature file carries both a key name and a Base64 value.
 */
#include "common/signature_file.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(Base64, RoundTripsEveryRemainderAndRejectsWhatIsNotCanonical) {
  // Lengths 0 to 6 meet every remainder modulo 3, so no, one and two padding characters all occur.
  // The last sample needs its explicit length, or the leading NUL would end it.
  const std::string samples[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x80", 3)};
  for (const std::string& bytes : samples) {
    std::string back;
    ASSERT_TRUE(Base64Decode(Base64Encode(bytes), &back)) << Base64Encode(bytes);
    EXPECT_EQ(back, bytes);
  }
  EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  // "Zm9=" shows what canonical means: '9' is 61, binary 111101, and its last two bits belong to
  // no output byte. Ignoring them would give "fo", the same as "Zm8=", so they have to be zero.
  for (const char* bad : {"Zm8", "Zm8==", "Zm9=", "Z===", "=m8=", "Zm8=Zm8=", "Zm 8", "Zm-8", "Zm8=\n"}) {
    std::string out = "kept";
    EXPECT_FALSE(Base64Decode(bad, &out)) << bad;
    // A refused text leaves the output as it was.
    EXPECT_EQ(out, "kept");
  }
}

TEST(KeyName, AllowsFileAndValueNamesOnly) {
  for (const char* good : {"release", "Release-2026_a.b", "k"}) EXPECT_TRUE(IsValidKeyName(good)) << good;
  for (const char* bad : {"", ".hidden", "a/b", "a\\b", "a b", "a=b", "a\nb", "..", "caf\xe9"}) {
    EXPECT_FALSE(IsValidKeyName(bad)) << bad;
  }
  EXPECT_TRUE(IsValidKeyName(std::string(kMaxKeyNameLength, 'k')));
  EXPECT_FALSE(IsValidKeyName(std::string(kMaxKeyNameLength + 1, 'k')));
}

TEST(PublicKeyLine, TakesOnlyAnUncompressedPoint) {
  std::string point(kP256PointBytes, '\x11');
  point[0] = '\x04';
  const std::string line = PublicKeyLine(point);
  for (const std::string& written : {line, line + "\n", line + "\r\n", "  " + line + " \t"}) {
    std::string parsed;
    ASSERT_TRUE(ParsePublicKeyLine(written, &parsed)) << written;
    EXPECT_EQ(parsed, point);
  }
  // The length stays right here, so only the leading 0x02, the mark of a compressed point, can
  // cause the refusal.
  std::string compressed = point;
  compressed[0] = '\x02';
  std::string parsed;
  EXPECT_FALSE(ParsePublicKeyLine(PublicKeyLine(compressed), &parsed));
  EXPECT_FALSE(ParsePublicKeyLine(PublicKeyLine(point.substr(0, 64)), &parsed));
  EXPECT_FALSE(ParsePublicKeyLine(line + "\n" + line, &parsed));
  EXPECT_FALSE(ParsePublicKeyLine("", &parsed));
}

TEST(SignatureFile, ReadsWhatItWritesAndNothingElse) {
  const AssemblySignature written{"release", std::string(kP256SignatureBytes, '\x5a')};
  const std::string text = FormatSignatureFile(written);
  const std::string sig_line = "signature=" + Base64Encode(written.signature);
  // Line ends may be LF or CRLF and the last may be absent, but the order of the two lines, the
  // spelling of "key" and the absence of further lines are fixed. The 63 and 65 byte values are
  // valid Base64, so they fail by length alone.
  const struct {
    std::string text;
    bool good;
  } cases[] = {
      {text, true},
      {"key=release\r\n" + sig_line + "\r\n", true},
      {"key=release\n" + sig_line, true},
      {"", false},
      {"key=release\n", false},
      {sig_line + "\nkey=release\n", false},
      {"key=release\n" + sig_line + "\nextra=1\n", false},
      {"key=release\n" + sig_line + "\n\n", false},
      {"key=\n" + sig_line + "\n", false},
      {"key=../release\n" + sig_line + "\n", false},
      {"Key=release\n" + sig_line + "\n", false},
      {"key=release\nsignature=" + Base64Encode(std::string(63, 'a')) + "\n", false},
      {"key=release\nsignature=" + Base64Encode(std::string(65, 'a')) + "\n", false},
      {"key=release\n" + sig_line + std::string(kMaxSignatureFileBytes, ' '), false},
  };
  for (const auto& c : cases) {
    AssemblySignature read;
    EXPECT_EQ(ParseSignatureFile(c.text, &read), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(read.key_name, written.key_name);
      EXPECT_EQ(read.signature, written.signature);
    }
  }
}

}  // namespace
}  // namespace common
