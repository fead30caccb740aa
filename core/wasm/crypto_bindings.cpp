// JavaScript surface of the key hierarchy: encodings, envelopes, KDF, Secret Key, HMAC/HKDF,
// keysets, vault keys and item sealing.
#include "binding_util.h"
#include "crypto/account_keys.h"
#include "crypto/base64url.h"
#include "crypto/envelope.h"
#include "crypto/hkdf.h"
#include "crypto/hmac_sha256.h"
#include "crypto/item_seal.h"
#include "crypto/kdf.h"
#include "crypto/keyset.h"
#include "crypto/secret_key.h"
#include "crypto/sodium_ready.h"
#include "crypto/vault_key.h"
#include "text/utf8.h"

namespace brevane::wasm {
namespace {

using namespace brevane::crypto;

// One envelope member as it came: texts and numbers directly (the common case, and the hot
// path when thousands of items are sealed), anything else through JSON.
Json fieldFromVal(const val& v) {
  // `undefined` becomes a discarded value, so a missing member stays distinct from `null`, which
  // passes through JSON as null. Numbers are read as doubles.
  if (v.isUndefined()) return Json(Json::value_t::discarded);
  if (v.isString()) return Json(v.as<std::string>());
  if (v.isNumber()) return Json(v.as<double>());
  return jsonFromVal(v);
}

// Envelopes come from JavaScript as they are; nothing is checked here so that opening can
// test the key before anything in the envelope.
Envelope envelopeFromVal(const val& v) {
  // A null or undefined envelope gives discarded `v` and `alg` with empty `n` and `ct`. Any other
  // missing text member also becomes an empty text.
  Envelope env;
  if (isAbsent(v)) {
    env.v = Json(Json::value_t::discarded);
    env.alg = Json(Json::value_t::discarded);
    return env;
  }
  env.v = fieldFromVal(v["v"]);
  env.alg = fieldFromVal(v["alg"]);
  env.n = stringOr(v["n"]);
  env.ct = stringOr(v["ct"]);
  return env;
}
// Built member by member in the serialised order rather than through JSON text.
val envelopeToVal(const Envelope& env) {
  // The version member is always written as 1, whatever `env.v` holds. A text `alg` is set
  // directly; any other `alg` goes through JSON.
  val o = val::object();
  o.set("v", 1);
  o.set("alg", env.alg.is_string() ? val(env.alg.get<std::string>()) : valFromJson(env.alg));
  o.set("n", env.n);
  o.set("ct", env.ct);
  return o;
}

// A missing or non-text `alg` becomes the literal text `"undefined"`, and non-number limits become
// absent. For example, `{}` gives alg `"undefined"`, no limits and an empty salt.
KdfParams kdfFromVal(const val& v) {
  KdfParams p;
  p.alg = stringOr(v["alg"], "undefined");
  p.opsLimit = optionalNumber(v["opsLimit"]);
  p.memLimit = optionalNumber(v["memLimit"]);
  p.salt = stringOr(v["salt"]);
  return p;
}
// Absent limits are still written, as members whose value is `undefined`.
val kdfToVal(const KdfParams& p) {
  val o = val::object();
  o.set("alg", p.alg);
  o.set("opsLimit", p.opsLimit ? val(*p.opsLimit) : val::undefined());
  o.set("memLimit", p.memLimit ? val(*p.memLimit) : val::undefined());
  o.set("salt", p.salt);
  return o;
}
// The wire form uses the names `algorithm`, `memory`, `iterations` and `parallelism`. Non-number
// values become absent and a missing salt becomes empty.
WireKdfParams wireFromVal(const val& v) {
  WireKdfParams w;
  w.algorithm = stringOr(v["algorithm"]);
  w.memory = optionalNumber(v["memory"]);
  w.iterations = optionalNumber(v["iterations"]);
  w.parallelism = optionalNumber(v["parallelism"]);
  w.salt = stringOr(v["salt"]);
  return w;
}
val wireToVal(const WireKdfParams& w) {
  val o = val::object();
  o.set("algorithm", w.algorithm);
  o.set("memory", w.memory ? val(*w.memory) : val::undefined());
  o.set("iterations", w.iterations ? val(*w.iterations) : val::undefined());
  o.set("parallelism", w.parallelism ? val(*w.parallelism) : val::undefined());
  o.set("salt", w.salt);
  return o;
}

// Both keys are copied into fresh Uint8Arrays.
val keyPairToVal(const KeyPair& kp) {
  val o = val::object();
  o.set("publicKey", toUint8Array(kp.publicKey));
  o.set("privateKey", toUint8Array(kp.privateKey));
  return o;
}
// Both halves, the public key included, are read as secret bytes.
KeyPair keyPairFromVal(const val& v) {
  return {secretFromUint8Array(v["publicKey"]), secretFromUint8Array(v["privateKey"])};
}
val keysetToVal(const UserKeyset& ks) {
  val o = val::object();
  o.set("userKey", toUint8Array(ks.userKey));
  o.set("encryptionKeyPair", keyPairToVal(ks.encryptionKeyPair));
  o.set("signingKeyPair", keyPairToVal(ks.signingKeyPair));
  return o;
}
// A missing member reads as empty bytes, because `fromUint8Array` returns nothing for null or
// undefined.
UserKeyset keysetFromVal(const val& v) {
  UserKeyset ks;
  ks.userKey = secretFromUint8Array(v["userKey"]);
  ks.encryptionKeyPair = keyPairFromVal(v["encryptionKeyPair"]);
  ks.signingKeyPair = keyPairFromVal(v["signingKeyPair"]);
  return ks;
}

// Missing ids become empty texts, and the result is built in the order vault, then item.
ItemRef refFromVal(const val& v) {
  return {stringOr(v["vaultId"]), stringOr(v["itemId"])};
}

// Associated data may be absent, a Uint8Array or (for convenience) a text.
std::optional<Bytes> adFromVal(const val& v) {
  // Null or undefined means no associated data, so callers pass `nullptr`. This differs from an
  // empty array, which is associated data of length zero.
  if (isAbsent(v)) return std::nullopt;
  if (v.isString()) return bytesOf(v.as<std::string>());
  return fromUint8Array(v);
}

// Anything that is not a text becomes an empty text.
std::string textOf(const val& v) {
  return v.isString() ? v.as<std::string>() : std::string();
}

// Runs `crypto::ready()` synchronously and returns an already resolved Promise. A failure in it is
// thrown as an Error rather than returned as a rejected promise.
val readyJs() {
  return guarded([] {
    crypto::ready();
    return val::global("Promise").call<val>("resolve");
  });
}

}  // namespace

EMSCRIPTEN_BINDINGS(brevane_crypto) {
  using emscripten::function;
  function("ready", &readyJs);
  function(
      "utf8Encode", +[](std::string s) { return toUint8Array(bytesOf(s)); });
  function(
      "utf8Decode", +[](val b) { return text::utf8Decode(fromUint8Array(b)); });
  function(
      "toBase64Url", +[](val b) { return toBase64Url(fromUint8Array(b)); });
  // Decoding runs under `guarded`, so malformed input throws a JavaScript Error.
  function(
      "fromBase64Url",
      +[](std::string s) { return guarded([&] { return toUint8Array(fromBase64Url(s)); }); });
  function(
      "assertLength", +[](val b, double expected, std::string what) {
        guarded([&] {
          assertLength(fromUint8Array(b).size(), static_cast<std::size_t>(expected), what.c_str());
        });
      });
  function(
      "sealEnvelope", +[](val key, val plaintext, val ad) {
        return guarded([&] {
          SecretBytes k = secretFromUint8Array(key);
          // The optional must outlive the sealing call, because only a pointer into it is passed.
          auto a = adFromVal(ad);
          return envelopeToVal(sealEnvelope(k, fromUint8Array(plaintext), a ? &*a : nullptr));
        });
      });
  function(
      "sealEnvelopeWithNonce", +[](val key, val plaintext, val ad, val nonce) {
        return guarded([&] {
          SecretBytes k = secretFromUint8Array(key);
          auto a = adFromVal(ad);
          // The caller supplies the nonce, and the key goes in as a pointer and a size.
          return envelopeToVal(sealEnvelopeWithNonce(k.data(), k.size(), fromUint8Array(plaintext),
                                                     a ? &*a : nullptr, fromUint8Array(nonce)));
        });
      });
  function(
      "openEnvelope", +[](val key, val env, val ad) {
        return guarded([&] {
          SecretBytes k = secretFromUint8Array(key);
          auto a = adFromVal(ad);
          // The envelope reaches `openEnvelope` unchecked, as `envelopeFromVal` leaves it.
          return toUint8Array(openEnvelope(k, envelopeFromVal(env), a ? &*a : nullptr));
        });
      });
  function(
      "serializeEnvelope",
      +[](val env) { return guarded([&] { return serializeEnvelope(envelopeFromVal(env)); }); });
  function(
      "deserializeEnvelope", +[](std::string text) {
        return guarded([&] { return envelopeToVal(deserializeEnvelope(text)); });
      });

  function(
      "newKdfParams", +[](val ops, val mem) {
        // Non-number arguments are passed as absent.
        return guarded(
            [&] { return kdfToVal(newKdfParams(optionalNumber(ops), optionalNumber(mem))); });
      });
  function(
      "assertAcceptableKdfParams",
      +[](val p) { guarded([&] { assertAcceptableKdfParams(kdfFromVal(p)); }); });
  function(
      "cryptoToWireKdf",
      +[](val p) { return guarded([&] { return wireToVal(cryptoToWireKdf(kdfFromVal(p))); }); });
  function(
      "wireToCryptoKdf",
      +[](val w) { return guarded([&] { return kdfToVal(wireToCryptoKdf(wireFromVal(w))); }); });
  function(
      "deriveMasterKey", +[](std::string password, std::string email, val p) {
        return guarded(
            [&] { return toUint8Array(deriveMasterKey(password, email, kdfFromVal(p))); });
      });
  function(
      "generateSecretKey", +[] { return guarded([] { return generateSecretKey(); }); });
  function(
      "formatSecretKey",
      +[](std::string s) { return guarded([&] { return formatSecretKey(s); }); });
  function(
      "normalizeSecretKey", +[](std::string s) { return normalizeSecretKey(s); });
  function(
      "hmacSha256", +[](val key, val msg) {
        return guarded(
            [&] { return toUint8Array(hmacSha256(fromUint8Array(key), fromUint8Array(msg))); });
      });
  function(
      "hkdfExtract", +[](val salt, val ikm) {
        return guarded([&] {
          return toUint8Array(hkdfExtract(fromUint8Array(salt), secretFromUint8Array(ikm)));
        });
      });
  function(
      "hkdfExpand", +[](val prk, val info, double length) {
        return guarded([&] {
          return toUint8Array(hkdfExpand(secretFromUint8Array(prk), fromUint8Array(info),
                                         static_cast<std::size_t>(length)));
        });
      });
  function(
      "hkdf", +[](val ikm, val salt, val info, double length) {
        return guarded([&] {
          // `info` may be a text, taken as its bytes, or a byte array.
          Bytes infoBytes =
              info.isString() ? bytesOf(info.as<std::string>()) : fromUint8Array(info);
          return toUint8Array(hkdf(secretFromUint8Array(ikm), fromUint8Array(salt), infoBytes,
                                   static_cast<std::size_t>(length)));
        });
      });
  function(
      "deriveAccountUnlockKey", +[](val mk, std::string sk) {
        return guarded(
            [&] { return toUint8Array(deriveAccountUnlockKey(secretFromUint8Array(mk), sk)); });
      });
  function(
      "deriveAuthKey", +[](val mk, std::string sk) {
        return guarded([&] { return toUint8Array(deriveAuthKey(secretFromUint8Array(mk), sk)); });
      });

  function(
      "generateUserKeyset",
      +[] { return guarded([] { return keysetToVal(generateUserKeyset()); }); });
  function(
      "encryptKeyset", +[](val ks, val auk) {
        return guarded([&] {
          // Both the keyset and the unlock key are read from JavaScript as secret bytes.
          return envelopeToVal(encryptKeyset(keysetFromVal(ks), secretFromUint8Array(auk)));
        });
      });
  function(
      "decryptKeyset", +[](val env, val auk) {
        return guarded([&] {
          return keysetToVal(decryptKeyset(envelopeFromVal(env), secretFromUint8Array(auk)));
        });
      });
  function(
      "generateVaultKey", +[] { return guarded([] { return toUint8Array(generateVaultKey()); }); });
  function(
      "wrapVaultKey", +[](val vk, val uk) {
        return guarded([&] {
          return envelopeToVal(wrapVaultKey(secretFromUint8Array(vk), secretFromUint8Array(uk)));
        });
      });
  function(
      "unwrapVaultKey", +[](val env, val uk) {
        return guarded([&] {
          return toUint8Array(unwrapVaultKey(envelopeFromVal(env), secretFromUint8Array(uk)));
        });
      });
  function(
      "itemAad", +[](val ref) { return toUint8Array(itemAad(refFromVal(ref))); });
  function(
      "encryptItem", +[](val vk, val plaintext, val ref) {
        return guarded([&] {
          // A non-text plaintext is sealed as an empty text.
          return envelopeToVal(
              encryptItem(secretFromUint8Array(vk), textOf(plaintext), refFromVal(ref)));
        });
      });
  function(
      "decryptItem", +[](val vk, val env, val ref) {
        return guarded([&] {
          // The vault and item ids are read with `refFromVal` and handed to `decryptItem` together
          // with the envelope.
          return decryptItem(secretFromUint8Array(vk), envelopeFromVal(env), refFromVal(ref));
        });
      });
}

}  // namespace brevane::wasm
