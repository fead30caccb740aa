#pragma once
#include "common/bytes.h"

namespace brevane::crypto {

// RFC 2104 HMAC over libsodium's SHA-256 (block size 64).
SecretBytes hmacSha256(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* msg,
                       std::size_t msgSize);
template <class K, class M>
SecretBytes hmacSha256(const K& key, const M& msg) {
  return hmacSha256(key.data(), key.size(), msg.data(), msg.size());
}

}  // namespace brevane::crypto
