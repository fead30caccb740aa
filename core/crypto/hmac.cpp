/*
 * Chooses HMAC-SHA1, HMAC-SHA256 or HMAC-SHA512 from a name or an enum value, running the shared
 * HMAC construction over the project's SHA-1 or libsodium's SHA-512.
 */
#include "crypto/hmac.h"

#include "crypto/hmac_construction.h"
#include "crypto/hmac_sha256.h"
#include "crypto/sha1.h"
#include "crypto/sodium_ready.h"

namespace brevane::crypto {

HashAlgorithm hashAlgorithmFromName(std::string_view name) {
  // Compared exactly and case-sensitively, so "sha256" falls through to SHA-1.
  if (name == "SHA256") return HashAlgorithm::Sha256;
  if (name == "SHA512") return HashAlgorithm::Sha512;
  return HashAlgorithm::Sha1;
}

namespace {

// The project's SHA-1 in the shape the HMAC construction expects.
struct Sha1Hash : Sha1 {
  // Sha1Hash adds only the block and digest sizes that the construction reads.
  static constexpr std::size_t kBlockBytes = kSha1BlockBytes;
  static constexpr std::size_t kDigestBytes = kSha1DigestBytes;
};

}  // namespace

SecretBytes hmacSha1(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* msg,
                     std::size_t msgSize) {
  return detail::hmacConstruction<Sha1Hash>(key, keySize, msg, msgSize);
}

SecretBytes hmacSha512(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* msg,
                       std::size_t msgSize) {
  ready();
  return detail::hmacConstruction<detail::Sha512Hash>(key, keySize, msg, msgSize);
}

SecretBytes hmac(HashAlgorithm algorithm, const std::uint8_t* key, std::size_t keySize,
                 const std::uint8_t* msg, std::size_t msgSize) {
  switch (algorithm) {
    case HashAlgorithm::Sha256: return hmacSha256(key, keySize, msg, msgSize);
    case HashAlgorithm::Sha512: return hmacSha512(key, keySize, msg, msgSize);
    case HashAlgorithm::Sha1: break;
  }
  // Reached for Sha1 and for any value outside the enum, so the fallback is SHA-1.
  return hmacSha1(key, keySize, msg, msgSize);
}

}  // namespace brevane::crypto
