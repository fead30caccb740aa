/*
 * Builds an HMAC generically over any hash type with incremental update and final, and adapts
 * libsodium's SHA-256 and SHA-512 state APIs to that shape. The key is fitted into one block and
 * XORed with the inner pad to hash the message, then with the outer pad to hash the inner digest.
 * The key-derived stack buffers are wiped before returning.
 */
#pragma once
// RFC 2104 over any incremental hash: one construction for SHA-1, SHA-256 and SHA-512.
// Hash provides kBlockBytes, kDigestBytes, update(data, size) and final(out).
#include <sodium.h>
#include <cstring>

#include "common/bytes.h"

namespace brevane::crypto::detail {

template <class Hash>
SecretBytes hmacConstruction(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* msg,
                             std::size_t msgSize) {
  constexpr std::size_t kBlock = Hash::kBlockBytes;
  constexpr std::size_t kDigest = Hash::kDigestBytes;
  // Zero-filled, so a short key is right-padded with zeros and an empty key leaves the block all
  // zero.
  std::uint8_t block[kBlock] = {};
  // A longer key is replaced by its digest, which fits because each digest here is no larger than
  // its block.
  if (keySize > kBlock) {
    Hash keyHash;
    keyHash.update(key, keySize);
    keyHash.final(block);
  } else if (keySize > 0) {
    std::memcpy(block, key, keySize);
  }
  std::uint8_t pad[kBlock];
  std::uint8_t inner[kDigest];
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
  {
    Hash h;
    h.update(pad, kBlock);
    h.update(msg, msgSize);
    h.final(inner);
  }
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5C;
  SecretBytes out(kDigest);
  {
    Hash h;
    h.update(pad, kBlock);
    h.update(inner, kDigest);
    h.final(out.data());
  }
  sodium_memzero(block, sizeof block);
  sodium_memzero(pad, sizeof pad);
  sodium_memzero(inner, sizeof inner);
  return out;
}

// libsodium's SHA-256 and SHA-512 in the shape the construction expects.
template <class State, std::size_t Block, std::size_t Digest, int (*Init)(State*),
          int (*Update)(State*, const unsigned char*, unsigned long long),
          int (*Final)(State*, unsigned char*)>
class SodiumHash {
 public:
  static constexpr std::size_t kBlockBytes = Block;
  static constexpr std::size_t kDigestBytes = Digest;
  SodiumHash() { Init(&state_); }
  // Wipes the hash state on destruction; copying is deleted so no unwiped duplicate of the state
  // can exist.
  ~SodiumHash() { sodium_memzero(&state_, sizeof state_); }
  SodiumHash(const SodiumHash&) = delete;
  SodiumHash& operator=(const SodiumHash&) = delete;
  void update(const std::uint8_t* data, std::size_t size) { Update(&state_, data, size); }
  void final(std::uint8_t* out) { Final(&state_, out); }

 private:
  State state_;
};

using Sha256Hash =
    SodiumHash<crypto_hash_sha256_state, 64, crypto_hash_sha256_BYTES, crypto_hash_sha256_init,
               crypto_hash_sha256_update, crypto_hash_sha256_final>;
using Sha512Hash =
    SodiumHash<crypto_hash_sha512_state, 128, crypto_hash_sha512_BYTES, crypto_hash_sha512_init,
               crypto_hash_sha512_update, crypto_hash_sha512_final>;

}  // namespace brevane::crypto::detail
