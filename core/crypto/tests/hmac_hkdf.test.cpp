/*
 * Checks HMAC-SHA256 and HKDF-SHA256 against published test vectors, using hex helpers built on
 * libsodium. It also tests HKDF-Expand's output length limits and that an empty salt behaves like
 * 32 zero bytes.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "common/error.h"
#include "crypto/hkdf.h"
#include "crypto/hmac_sha256.h"

using namespace brevane;
using namespace brevane::crypto;

namespace {
// sodium_hex2bin stops at the first non-hex character, and the output is shrunk to the bytes
// actually written.
Bytes hex(const std::string& h) {
  Bytes out(h.size() / 2);
  std::size_t len = 0;
  sodium_hex2bin(out.data(), out.size(), h.data(), h.size(), nullptr, &len, nullptr);
  out.resize(len);
  return out;
}
// sodium_bin2hex writes a terminating NUL, so the buffer has one extra byte that is popped.
std::string hexOf(const SecretBytes& b) {
  std::string out(b.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), b.data(), b.size());
  out.pop_back();
  return out;
}
}  // namespace

// RFC 4231 test cases 1-7 (case 5 is truncated to 128 bits by the RFC).
TEST(HmacSha256, Rfc4231Vectors) {
  struct Case {
    Bytes key, data;
    std::string mac;
  } cases[] = {
      {Bytes(20, 0x0b), bytesOf("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {bytesOf("Jefe"), bytesOf("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Bytes(20, 0xaa), Bytes(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {Bytes(20, 0x0c), bytesOf("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
      {Bytes(131, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {Bytes(131, 0xaa),
       bytesOf("This is a test using a larger than block-size key and a larger than block-size "
               "data. The key needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    std::string mac = hexOf(hmacSha256(c.key, c.data));
    // Only a prefix of the full MAC is compared, so the truncated case checks its 32 hex chars,
    // which is 128 bits.
    EXPECT_EQ(mac.substr(0, c.mac.size()), c.mac);
  }
}

// RFC 5869 test cases 1-3 (SHA-256).
TEST(Hkdf, Rfc5869Vectors) {
  // The third case uses an empty salt and empty info.
  struct Case {
    Bytes ikm, salt, info;
    std::size_t length;
    std::string prk, okm;
  } cases[] = {
      {Bytes(22, 0x0b), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42,
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627"
           "28292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f"),
       hex("606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788"
           "898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf"),
       hex("b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8"
           "d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"),
       82, "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41"
       "c65e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {Bytes(22, 0x0b), Bytes{}, Bytes{}, 42,
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    SecretBytes ikm(c.ikm);
    // Extract followed by Expand, and the one-call hkdf, must both reach the listed output.
    SecretBytes prk = hkdfExtract(c.salt, ikm);
    EXPECT_EQ(hexOf(prk), c.prk);
    EXPECT_EQ(hexOf(hkdfExpand(prk, c.info, c.length)), c.okm);
    EXPECT_EQ(hexOf(hkdf(ikm, c.salt, c.info, c.length)), c.okm);
  }
}

TEST(Hkdf, LengthLimitsAndEmptySalt) {
  SecretBytes prk(Bytes(32, 1));
  // 8160 = 255 × 32 is the largest output HKDF-SHA256 allows; a length of zero gives an empty
  // result.
  EXPECT_EQ(hkdfExpand(prk, {}, 8160).size(), 8160u);
  EXPECT_TRUE(hkdfExpand(prk, {}, 0).empty());
  try {
    // One byte past the limit must raise the exact message below.
    hkdfExpand(prk, {}, 8161);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "HKDF-Expand: requested length too large");
  }
  SecretBytes ikm(Bytes(10, 7));
  // An empty salt gives the same key as 32 zero bytes, the hash length.
  EXPECT_EQ(hkdfExtract({}, ikm), hkdfExtract(Bytes(32, 0), ikm));
  // Info given as a string_view or as bytes of the same text must derive the same key.
  EXPECT_EQ(hkdf(ikm, {}, std::string_view("orv.auk.v1"), 32),
            hkdf(ikm, {}, bytesOf("orv.auk.v1"), 32));
}
