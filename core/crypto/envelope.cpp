/*
 * Seals bytes with libsodium's XChaCha20-Poly1305 into an Envelope holding a base64url nonce and
 * ciphertext, opens it again, and converts it to and from JSON. Sealing draws a random 24-byte
 * nonce unless one is given. Opening checks key length, version, algorithm, nonce length and
 * minimum ciphertext length before decrypting, and any associated data must equal the bytes given
 * at sealing.
 */
#include "crypto/envelope.h"

#include <sodium.h>

#include "common/error.h"
#include "crypto/base64url.h"
#include "crypto/sodium_ready.h"

namespace brevane::crypto {

namespace {

constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// An absent field is held as a discarded value and shown as JavaScript shows it.
std::string render(const Json& v) {
  return v.is_discarded() ? "undefined" : jsValueToString(v);
}

}  // namespace

void assertLength(std::size_t actual, std::size_t expected, const char* what) {
  if (actual != expected) {
    throw Error(std::string(what) + " must be " + std::to_string(expected) + " bytes, got " +
                std::to_string(actual));
  }
}

Envelope sealEnvelopeWithNonce(const std::uint8_t* key, std::size_t keySize, const Bytes& plaintext,
                               const Bytes* ad, const Bytes& nonce) {
  ready();
  assertLength(keySize, kKeyBytes, "key");
  assertLength(nonce.size(), kNonceBytes, "nonce");
  // The ciphertext carries the 16-byte Poly1305 tag after the encrypted bytes, so the buffer is
  // the plaintext size plus the tag; ctLen reports the length written.
  Bytes ct(plaintext.size() + kTagBytes);
  unsigned long long ctLen = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(ct.data(), &ctLen, plaintext.data(), plaintext.size(),
                                             ad ? ad->data() : nullptr, ad ? ad->size() : 0,
                                             nullptr, nonce.data(), key);
  ct.resize(ctLen);
  Envelope env;
  env.n = toBase64Url(nonce);
  env.ct = toBase64Url(ct);
  return env;
}

Envelope sealEnvelope(const std::uint8_t* key, std::size_t keySize, const Bytes& plaintext,
                      const Bytes* ad) {
  ready();
  Bytes nonce(kNonceBytes);
  randombytes_buf(nonce.data(), nonce.size());
  return sealEnvelopeWithNonce(key, keySize, plaintext, ad, nonce);
}

Bytes openEnvelope(const std::uint8_t* key, std::size_t keySize, const Envelope& env,
                   const Bytes* ad) {
  ready();
  assertLength(keySize, kKeyBytes, "key");
  // Version and algorithm are checked before any decoding, so a foreign record reports those
  // first; render prints a missing field as undefined.
  if (!isNumberEqual(env.v, 1)) throw Error("Unsupported envelope version: " + render(env.v));
  if (!(env.alg.is_string() && env.alg.get_ref<const std::string&>() == kEnvelopeAlg)) {
    throw Error("Unsupported envelope algorithm: " + render(env.alg));
  }
  Bytes nonce = fromBase64Url(env.n);
  Bytes ct = fromBase64Url(env.ct);
  assertLength(nonce.size(), kNonceBytes, "nonce");
  // A ciphertext shorter than the tag cannot be authentic, and the subtraction below would
  // otherwise wrap.
  if (ct.size() < kTagBytes) throw Error("Decryption failed: ciphertext is too short");
  Bytes plain(ct.size() - kTagBytes);
  unsigned long long plainLen = 0;
  // A wrong key or an altered nonce, ciphertext or associated data fails authentication here, and
  // every such case gives the same message.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plainLen, nullptr, ct.data(),
                                                 ct.size(), ad ? ad->data() : nullptr,
                                                 ad ? ad->size() : 0, nonce.data(), key) != 0) {
    throw Error("Decryption failed: wrong key or tampered data");
  }
  plain.resize(plainLen);
  return plain;
}

Json envelopeToJson(const Envelope& env) {
  Json j = Json::object();
  // Written as 1 whatever env.v holds; alg is copied from the envelope.
  j["v"] = 1;
  j["alg"] = env.alg;
  j["n"] = env.n;
  j["ct"] = env.ct;
  return j;
}

std::string serializeEnvelope(const Envelope& env) {
  return jsonStringify(envelopeToJson(env));
}

Envelope envelopeFromJson(const Json& value) {
  // An array passes this test but has no named fields, so every field reads as absent and it fails
  // the version check with undefined.
  if (!value.is_object() && !value.is_array()) throw Error("Envelope must be an object");
  auto field = [&](const char* name) -> Json {
    if (value.is_object()) {
      auto it = value.find(name);
      if (it != value.end()) return *it;
    }
    // A discarded value marks an absent field, so the errors below can tell it apart from null.
    return Json(Json::value_t::discarded);
  };
  Json v = field("v"), alg = field("alg"), n = field("n"), ct = field("ct");
  if (!isNumberEqual(v, 1)) throw Error("Bad envelope version: " + render(v));
  if (!(alg.is_string() && alg.get_ref<const std::string&>() == kEnvelopeAlg)) {
    throw Error("Bad envelope alg: " + render(alg));
  }
  if (!n.is_string()) throw Error("Envelope.n must be a string");
  if (!ct.is_string()) throw Error("Envelope.ct must be a string");
  // v and alg keep their defaults, which equal what was just checked; n and ct are not decoded
  // until the envelope is opened.
  Envelope env;
  env.n = n.get<std::string>();
  env.ct = ct.get<std::string>();
  return env;
}

Envelope deserializeEnvelope(std::string_view text) {
  return envelopeFromJson(jsonParse(text));
}

}  // namespace brevane::crypto
