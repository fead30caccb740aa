#include "crypto/hmac.h"

#include <sodium.h>
#include <cstring>

#include "crypto/hmac_sha256.h"
#include "crypto/sha1.h"
#include "crypto/sodium_ready.h"

namespace brevane::crypto {

HashAlgorithm hashAlgorithmFromName(std::string_view name) {
  if (name == "SHA256") return HashAlgorithm::Sha256;
  if (name == "SHA512") return HashAlgorithm::Sha512;
  return HashAlgorithm::Sha1;
}

SecretBytes hmacSha1(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* msg,
                     std::size_t msgSize) {
  std::uint8_t block[kSha1BlockBytes] = {};
  if (keySize > kSha1BlockBytes) {
    auto digest = sha1(key, keySize);
    std::memcpy(block, digest.data(), digest.size());
    sodium_memzero(digest.data(), digest.size());
  } else if (keySize > 0) {
    std::memcpy(block, key, keySize);
  }
  std::uint8_t pad[kSha1BlockBytes];
  std::uint8_t inner[kSha1DigestBytes];

  for (std::size_t i = 0; i < kSha1BlockBytes; ++i) pad[i] = block[i] ^ 0x36;
  {
    Sha1 hash;
    hash.update(pad, sizeof pad);
    hash.update(msg, msgSize);
    hash.final(inner);
  }
  for (std::size_t i = 0; i < kSha1BlockBytes; ++i) pad[i] = block[i] ^ 0x5C;
  SecretBytes out(kSha1DigestBytes);
  {
    Sha1 hash;
    hash.update(pad, sizeof pad);
    hash.update(inner, sizeof inner);
    hash.final(out.data());
  }
  sodium_memzero(block, sizeof block);
  sodium_memzero(pad, sizeof pad);
  sodium_memzero(inner, sizeof inner);
  return out;
}

SecretBytes hmacSha512(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* msg,
                       std::size_t msgSize) {
  ready();
  constexpr std::size_t kBlock = 128;
  std::uint8_t block[kBlock] = {};
  if (keySize > kBlock) {
    crypto_hash_sha512(block, key, keySize);
  } else if (keySize > 0) {
    std::memcpy(block, key, keySize);
  }
  std::uint8_t pad[kBlock];
  std::uint8_t inner[crypto_hash_sha512_BYTES];
  crypto_hash_sha512_state st;

  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, pad, kBlock);
  crypto_hash_sha512_update(&st, msg, msgSize);
  crypto_hash_sha512_final(&st, inner);

  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5C;
  SecretBytes out(crypto_hash_sha512_BYTES);
  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, pad, kBlock);
  crypto_hash_sha512_update(&st, inner, sizeof inner);
  crypto_hash_sha512_final(&st, out.data());

  sodium_memzero(block, sizeof block);
  sodium_memzero(pad, sizeof pad);
  sodium_memzero(inner, sizeof inner);
  sodium_memzero(&st, sizeof st);
  return out;
}

SecretBytes hmac(HashAlgorithm algorithm, const std::uint8_t* key, std::size_t keySize,
                 const std::uint8_t* msg, std::size_t msgSize) {
  switch (algorithm) {
    case HashAlgorithm::Sha256: return hmacSha256(key, keySize, msg, msgSize);
    case HashAlgorithm::Sha512: return hmacSha512(key, keySize, msg, msgSize);
    case HashAlgorithm::Sha1: break;
  }
  return hmacSha1(key, keySize, msg, msgSize);
}

}  // namespace brevane::crypto
