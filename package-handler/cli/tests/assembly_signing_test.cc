/*
 * Exercises Keygen and Sign on real files in a temporary folder made anew for each test. Keygen
 * writes a .key and a .pub file from one base name, and Sign puts a .sig file beside the assembly.
 * The signature is then checked by Verifies, which goes through OpenSSL directly, so a mistake
 * shared by signing and verifying code would still show. Refusals are tested by the exit code and
 * by what is on disk afterwards.
 */
#include "package-handler/cli/assembly_signing.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/signature_file.h"
#include "package-handler/cli/commands.h"

namespace tarvik {
namespace {

// Verifies with OpenSSL's own reading of the point and the r||s pair, apart
// from the signer's code.
bool Verifies(const std::string& bytes, const std::string& signature_text, const std::string& public_line) {
  // Text that does not parse counts as not verified, so an expected false says the most when the
  // same signature has passed with the right key, as the test below arranges.
  common::AssemblySignature signature;
  std::string point;
  if (!common::ParseSignatureFile(signature_text, &signature) || !common::ParsePublicKeyLine(public_line, &point)) {
    return false;
  }
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
  // A writable array, because the OSSL_PARAM constructor takes a plain char pointer. The size 0
  // makes OpenSSL measure the string itself.
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                         OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
                         OSSL_PARAM_construct_end()};
  // Has to start as null so that EVP_PKEY_fromdata allocates the key. The unique_ptr below takes
  // it over after success.
  EVP_PKEY* raw_key = nullptr;
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &raw_key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    return false;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw_key, EVP_PKEY_free);
  ECDSA_SIG* pair = ECDSA_SIG_new();
  // The signature is two numbers of 32 bytes in big-endian order, r first and then s.
  // EVP_DigestVerify expects the DER form of an ECDSA signature, so the pair is rebuilt and
  // encoded.
  const auto* rs = reinterpret_cast<const unsigned char*>(signature.signature.data());
  // The pair takes ownership of both numbers, so freeing the pair frees them too.
  ECDSA_SIG_set0(pair, BN_bin2bn(rs, 32, nullptr), BN_bin2bn(rs + 32, 32, nullptr));
  // Null on entry makes i2d_ECDSA_SIG allocate the buffer, which is why it is released with
  // OPENSSL_free below.
  unsigned char* der = nullptr;
  const int der_size = i2d_ECDSA_SIG(pair, &der);
  ECDSA_SIG_free(pair);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // EVP_DigestVerify hashes the bytes with SHA-256 itself, so it gets the whole text and not a
  // digest. A size of zero or less means the encoding failed and ends the check first.
  const bool good = der_size > 0 && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(md.get(), der, static_cast<size_t>(der_size),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  OPENSSL_free(der);
  return good;
}

// Gives each test its own folder, so keys of one test cannot make Keygen refuse in another.
class AssemblySigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be an array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tarvik-signing-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Read(const std::string& path) {
    // Binary mode in both helpers keeps CRLF and signature bytes exactly as they are on disk.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string dir_;
};

TEST_F(AssemblySigningTest, KeygenWritesAPrivateKeyAndOneLineAndNeverReplacesThem) {
  ASSERT_EQ(Keygen(Path("release")), kExitOk);
  struct stat status;
  ASSERT_EQ(::stat(Path("release.key").c_str(), &status), 0);
  // The owner alone may read or write the private key.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string line = Read(Path("release.pub"));
  ASSERT_FALSE(line.empty());
  // The first line feed is also the last character, so the file is one complete line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  std::string point;
  EXPECT_TRUE(common::ParsePublicKeyLine(line, &point));

  const std::string key = Read(Path("release.key"));
  // A second run on the same name fails and leaves both halves as they were; a new key would
  // orphan signatures made with the old one.
  EXPECT_EQ(Keygen(Path("release")), kExitFailed);
  EXPECT_EQ(Read(Path("release.key")), key);
  EXPECT_EQ(Read(Path("release.pub")), line);
  // A public half left alone is not overwritten either, nor is a key made beside it.
  ASSERT_EQ(::unlink(Path("release.key").c_str()), 0);
  EXPECT_EQ(Keygen(Path("release")), kExitFailed);
  EXPECT_NE(::stat(Path("release.key").c_str(), &status), 0);
  // The base name has a space in it, which Keygen refuses.
  EXPECT_EQ(Keygen(Path("bad name")), kExitFailed);
}

TEST_F(AssemblySigningTest, SignatureCoversTheExactBytesAndNamesTheKey) {
  ASSERT_EQ(Keygen(Path("release")), kExitOk);
  ASSERT_EQ(Keygen(Path("other")), kExitOk);
  const std::string assembly = "[Version]\r\nAssemblyVersion=2.0\r\n[Viewer]\r\nPackage=viewer\r\n";
  Write(Path("product.dga"), assembly);
  ASSERT_EQ(Sign(Path("product.dga"), Path("release.key")), kExitOk);
  const std::string signature = Read(Path("product.dga.sig"));
  common::AssemblySignature parsed;
  ASSERT_TRUE(common::ParseSignatureFile(signature, &parsed)) << signature;
  // The signature carries the base name given to Keygen, without folder or extension.
  EXPECT_EQ(parsed.key_name, "release");
  EXPECT_EQ(Read(Path("product.dga")), assembly);

  EXPECT_TRUE(Verifies(assembly, signature, Read(Path("release.pub"))));
  // The second key pair is just as valid, so this fails on the key and not on parsing.
  EXPECT_FALSE(Verifies(assembly, signature, Read(Path("other.pub"))));
  std::string changed = assembly;
  // The third character from the end is the "r" of "viewer", before CR and LF. Flipping its lowest
  // bit makes it "s", so the length stays the same.
  changed[changed.size() - 3] ^= 1;
  EXPECT_FALSE(Verifies(changed, signature, Read(Path("release.pub"))));
  EXPECT_FALSE(Verifies(assembly + "\r\n", signature, Read(Path("release.pub"))));
}

TEST_F(AssemblySigningTest, SignRefusesWhatIsNoPrivateKey) {
  Write(Path("product.dga"), "[Version]\r\n");
  ASSERT_EQ(Keygen(Path("release")), kExitOk);
  Write(Path("junk.key"), "not a key");
  // A public key, text that is no key and a path without a file all have to fail before a
  // signature file is created.
  for (const std::string& key : {Path("release.pub"), Path("junk.key"), Path("missing.key")}) {
    EXPECT_EQ(Sign(Path("product.dga"), key), kExitFailed) << key;
    struct stat status;
    EXPECT_NE(::stat(Path("product.dga.sig").c_str(), &status), 0) << key;
  }
  // Here the key is good, so the missing assembly alone causes the failure.
  EXPECT_EQ(Sign(Path("missing.dga"), Path("release.key")), kExitFailed);
}

}  // namespace
}  // namespace tarvik
