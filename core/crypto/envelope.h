#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/js_format.h"

namespace brevane::crypto {

inline constexpr char kEnvelopeAlg[] = "xchacha20poly1305";

// The sealed envelope. `v` and `alg` are kept as JSON values because opening must report
// whatever a foreign record carried there.
struct Envelope {
  Json v = 1;
  Json alg = kEnvelopeAlg;
  std::string n;
  std::string ct;
};

// Raises "{what} must be {expected} bytes, got {actual}".
void assertLength(std::size_t actual, std::size_t expected, const char* what);

Envelope sealEnvelope(const std::uint8_t* key, std::size_t keySize, const Bytes& plaintext,
                      const Bytes* ad = nullptr);
Envelope sealEnvelopeWithNonce(const std::uint8_t* key, std::size_t keySize, const Bytes& plaintext,
                               const Bytes* ad, const Bytes& nonce);
Bytes openEnvelope(const std::uint8_t* key, std::size_t keySize, const Envelope& env,
                   const Bytes* ad = nullptr);

// Convenience for key types.
template <class K>
Envelope sealEnvelope(const K& key, const Bytes& plaintext, const Bytes* ad = nullptr) {
  return sealEnvelope(key.data(), key.size(), plaintext, ad);
}
template <class K>
Bytes openEnvelope(const K& key, const Envelope& env, const Bytes* ad = nullptr) {
  return openEnvelope(key.data(), key.size(), env, ad);
}

std::string serializeEnvelope(const Envelope& env);
Json envelopeToJson(const Envelope& env);
Envelope deserializeEnvelope(std::string_view text);
// The same checks on an already-parsed value.
Envelope envelopeFromJson(const Json& value);

}  // namespace brevane::crypto
