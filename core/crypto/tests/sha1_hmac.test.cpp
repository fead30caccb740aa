/*
 * Tests for the SHA-1 hash and the HMAC built on it and on SHA-256 and SHA-512. They compare hex
 * digests with fixed reference values, and piecewise Sha1 updates with the one-shot sha1. The HMAC
 * cases cover keys shorter than, equal to and longer than each hash's block size.
 * hashAlgorithmFromName maps exact upper-case names and falls back to SHA-1 for anything else.
 */
#include <gtest/gtest.h>

#include <sodium.h>
#include <string>

#include "crypto/hmac.h"
#include "crypto/sha1.h"

namespace brevane::crypto {
namespace {

// sodium_bin2hex writes 2n hex characters plus a terminating NUL, so the buffer has 2n+1 bytes and
// pop_back drops the NUL.
std::string hex(const std::uint8_t* data, std::size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}

std::string sha1Hex(const std::string& message) {
  auto digest = sha1(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  return hex(digest.data(), digest.size());
}

std::string bytesUpTo64() {
  std::string m;
  // Bytes 0 to 63 fill exactly one 64-byte block, so padding needs a second block.
  for (int i = 0; i < 64; ++i) m += static_cast<char>(i);
  return m;
}

// FIPS 180-4 examples plus the lengths around the padding boundary (55 bytes fit the length
// in the same block, 56 and 64 need a second one); expected digests from Python's hashlib.
TEST(Sha1Test, MatchesFipsVectorsAndPaddingBoundaries) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {bytesUpTo64(), "c6138d514ffa2135bfce0ed0b8fac65669917ec7"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& [message, want] : cases) {
    SCOPED_TRACE(message.size());
    EXPECT_EQ(sha1Hex(message), want);
  }
}

TEST(Sha1Test, PiecewiseUpdatesEqualOneShot) {
  std::string message(1000, '\0');
  // The byte values i*7 are truncated to char, giving a pattern that is neither constant nor zero.
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 7);
  // Piece sizes straddle the 64-byte block boundary, so buffered partial blocks are exercised.
  for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
    Sha1 hash;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      // The last piece is shorter: with 64-byte pieces, 1000 = 15 × 64 + 40.
      std::size_t n = std::min(piece, message.size() - at);
      hash.update(reinterpret_cast<const std::uint8_t*>(message.data()) + at, n);
    }
    std::uint8_t digest[kSha1DigestBytes];
    // final writes kSha1DigestBytes bytes into digest.
    hash.final(digest);
    EXPECT_EQ(hex(digest, sizeof digest), sha1Hex(message)) << piece;
  }
}

// RFC 2202 / RFC 4231 cases and keys at and past the block size; expected values from
// Python's hmac module.
TEST(HmacTest, MatchesReferenceForEachHashAndBlockSize) {
  // SHA-1 and SHA-256 use 64-byte blocks and SHA-512 uses 128-byte blocks. Keys longer than a
  // block are hashed first, keys of exactly one block are used as they are, and an empty key is
  // zero-padded.
  const struct {
    HashAlgorithm algorithm;
    std::string key, message, want;
  } cases[] = {
      {HashAlgorithm::Sha1, std::string(20, '\x0b'), "Hi There",
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {HashAlgorithm::Sha1, std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {HashAlgorithm::Sha1, std::string(64, '\xaa'), "exactly one block key",
       "a0536a29b44dfd43fec53728c5e013747217f4c6"},
      {HashAlgorithm::Sha1, "", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
      {HashAlgorithm::Sha256, std::string(65, '\xaa'), "one byte over",
       "84f4d847eec4ad4cc91d29385971da69bf35e5e94767efd16e3569f665991ec7"},
      {HashAlgorithm::Sha512, std::string(131, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd221"
       "5d6a1e5295e64f73f63f0aec8b915a985d786598"},
      {HashAlgorithm::Sha512, std::string(128, '\xaa'), "exactly one block key",
       "563bb8f94de135a18cc60e027591ff22ebb5fd5ac972cc795a2d952122156b21c519e233f9d6783585f0bf1f"
       "ee1c1d99fc433abc2627bfe8965055f112b7ad37"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto mac = hmac(c.algorithm, reinterpret_cast<const std::uint8_t*>(c.key.data()), c.key.size(),
                    reinterpret_cast<const std::uint8_t*>(c.message.data()), c.message.size());
    EXPECT_EQ(hex(mac.data(), mac.size()), c.want);
  }
}

// Names must match exactly in upper case; "sha256" and any unknown name give SHA-1.
TEST(HmacTest, AlgorithmNamesFallBackToSha1) {
  EXPECT_EQ(hashAlgorithmFromName("SHA256"), HashAlgorithm::Sha256);
  EXPECT_EQ(hashAlgorithmFromName("SHA512"), HashAlgorithm::Sha512);
  EXPECT_EQ(hashAlgorithmFromName("SHA1"), HashAlgorithm::Sha1);
  EXPECT_EQ(hashAlgorithmFromName("MD5"), HashAlgorithm::Sha1);
  EXPECT_EQ(hashAlgorithmFromName("sha256"), HashAlgorithm::Sha1);
}

}  // namespace
}  // namespace brevane::crypto
