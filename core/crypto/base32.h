#pragma once
// Base32 (RFC 4648 alphabet "A-Z2-7") as authenticator secrets are written.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace brevane::crypto {

// Reading as authenticator apps do: the text is upper-cased (JavaScript rules), "=" is
// removed only at its very end, then all white space is removed; 5 bits per character,
// most significant first, left-over bits (fewer than 8) dropped.
// Raises "Invalid base32 character: {c}" for the first character outside the alphabet.
SecretBytes decodeBase32(std::string_view text);

// Writing without "=" padding, the form otpauth URIs carry.
std::string encodeBase32(const std::uint8_t* data, std::size_t size);
inline std::string encodeBase32(const Bytes& bytes) {
  return encodeBase32(bytes.data(), bytes.size());
}
inline std::string encodeBase32(const SecretBytes& bytes) {
  return encodeBase32(bytes.data(), bytes.size());
}

}  // namespace brevane::crypto
