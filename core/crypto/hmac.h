#pragma once
// RFC 2104 HMAC over the three hashes one-time codes use.
#include <cstdint>
#include <string_view>

#include "common/bytes.h"

namespace brevane::crypto {

enum class HashAlgorithm { Sha1, Sha256, Sha512 };

// "SHA256" and "SHA512" pick those hashes; any other text means SHA-1, as authenticator
// apps treat an unknown algorithm.
HashAlgorithm hashAlgorithmFromName(std::string_view name);

// Block sizes: 64 bytes for SHA-1 and SHA-256, 128 for SHA-512. A key longer than the block
// is replaced by its digest first.
SecretBytes hmac(HashAlgorithm algorithm, const std::uint8_t* key, std::size_t keySize,
                 const std::uint8_t* msg, std::size_t msgSize);
SecretBytes hmacSha1(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* msg,
                     std::size_t msgSize);
SecretBytes hmacSha512(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* msg,
                       std::size_t msgSize);

}  // namespace brevane::crypto
