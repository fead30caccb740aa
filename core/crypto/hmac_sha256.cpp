#include "crypto/hmac_sha256.h"

#include <sodium.h>
#include <cstring>

#include "crypto/sodium_ready.h"

namespace brevane::crypto {

SecretBytes hmacSha256(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* msg,
                       std::size_t msgSize) {
  ready();
  constexpr std::size_t kBlock = 64;
  std::uint8_t block[kBlock] = {};
  if (keySize > kBlock) {
    crypto_hash_sha256(block, key, keySize);
  } else if (keySize > 0) {
    std::memcpy(block, key, keySize);
  }
  std::uint8_t pad[kBlock];
  std::uint8_t inner[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_state st;

  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, pad, kBlock);
  crypto_hash_sha256_update(&st, msg, msgSize);
  crypto_hash_sha256_final(&st, inner);

  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5C;
  SecretBytes out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, pad, kBlock);
  crypto_hash_sha256_update(&st, inner, sizeof inner);
  crypto_hash_sha256_final(&st, out.data());

  sodium_memzero(block, sizeof block);
  sodium_memzero(pad, sizeof pad);
  sodium_memzero(inner, sizeof inner);
  sodium_memzero(&st, sizeof st);
  return out;
}

}  // namespace brevane::crypto
