/*
 * Runs the shared HMAC construction over libsodium's SHA-256 after ready() has been called.
 */
#include "crypto/hmac_sha256.h"

#include "crypto/hmac_construction.h"
#include "crypto/sodium_ready.h"

namespace brevane::crypto {

SecretBytes hmacSha256(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* msg,
                       std::size_t msgSize) {
  ready();
  return detail::hmacConstruction<detail::Sha256Hash>(key, keySize, msg, msgSize);
}

}  // namespace brevane::crypto
