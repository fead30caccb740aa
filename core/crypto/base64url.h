#pragma once
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace brevane::crypto {

// URL-safe Base64 without padding.
std::string toBase64Url(const std::uint8_t* data, std::size_t size);
inline std::string toBase64Url(const Bytes& b) {
  return toBase64Url(b.data(), b.size());
}
inline std::string toBase64Url(const SecretBytes& b) {
  return toBase64Url(b.data(), b.size());
}

// Lenient reader: trailing "=" dropped, length checked before characters, left-over
// bits ignored.
Bytes fromBase64Url(std::string_view text);

// libsodium's strict URL-safe decoder without padding: the whole text must be consumed.
Bytes fromBase64UrlStrict(std::string_view text);

// Standard Base64 (RFC 4648 section 4) with padding.
std::string toBase64(const std::uint8_t* data, std::size_t size);
inline std::string toBase64(const Bytes& b) {
  return toBase64(b.data(), b.size());
}

}  // namespace brevane::crypto
