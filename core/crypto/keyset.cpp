/*
 * Generates a user's key set (a random 32-byte user key, a crypto_box key pair and a crypto_sign
 * key pair), seals it as JSON under the account unlock key with fixed associated data, and opens
 * it back. Encryption writes the JSON by hand through SecretText. Decryption wipes the decoded
 * text, and on the way out it wipes every top-level string of the parsed object.
 */
#include "crypto/keyset.h"

#include <sodium.h>

#include "common/error.h"
#include "crypto/base64url.h"
#include "crypto/sodium_ready.h"
#include "text/utf8.h"

namespace brevane::crypto {

namespace {

// Builds the keyset JSON by hand so the plaintext with every private key lives only in
// buffers that are wiped afterwards.
class SecretText {
 public:
  ~SecretText() {
    if (!s_.empty()) sodium_memzero(s_.data(), s_.size());
  }
  void append(std::string_view part) {
    // Grows by doubling into a fresh buffer and wipes the old one, so std::string never
    // reallocates and leaves an unwiped copy behind.
    if (s_.size() + part.size() > s_.capacity()) {
      std::string bigger;
      bigger.reserve((s_.size() + part.size()) * 2);
      bigger = s_;
      if (!s_.empty()) sodium_memzero(s_.data(), s_.size());
      s_.swap(bigger);
    }
    s_.append(part);
  }
  void appendField(const char* name, const SecretBytes& value) {
    std::string encoded = toBase64Url(value);
    append(",\"");
    append(name);
    append("\":\"");
    append(encoded);
    append("\"");
    // The encoded copy of the key is wiped once it has been appended.
    sodium_memzero(encoded.data(), encoded.size());
  }
  Bytes bytes() const { return Bytes(s_.begin(), s_.end()); }

 private:
  std::string s_;
};

SecretBytes decodeField(const Json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) {
    throw Error(std::string("Keyset field ") + name + " must be a string");
  }
  return SecretBytes(fromBase64Url(it->get_ref<const std::string&>()));
}

}  // namespace

UserKeyset generateUserKeyset() {
  ready();
  UserKeyset ks;
  ks.userKey = SecretBytes(32);
  randombytes_buf(ks.userKey.data(), ks.userKey.size());
  ks.encryptionKeyPair.publicKey = SecretBytes(crypto_box_PUBLICKEYBYTES);
  ks.encryptionKeyPair.privateKey = SecretBytes(crypto_box_SECRETKEYBYTES);
  crypto_box_keypair(ks.encryptionKeyPair.publicKey.data(), ks.encryptionKeyPair.privateKey.data());
  ks.signingKeyPair.publicKey = SecretBytes(crypto_sign_PUBLICKEYBYTES);
  ks.signingKeyPair.privateKey = SecretBytes(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(ks.signingKeyPair.publicKey.data(), ks.signingKeyPair.privateKey.data());
  return ks;
}

Envelope encryptKeyset(const UserKeyset& ks, const SecretBytes& accountUnlockKey) {
  SecretText json;
  // The output has the form {"v":1,"userKey":"...",...}; each appendField writes its own leading
  // comma.
  json.append("{\"v\":1");
  json.appendField("userKey", ks.userKey);
  json.appendField("encPub", ks.encryptionKeyPair.publicKey);
  json.appendField("encPriv", ks.encryptionKeyPair.privateKey);
  json.appendField("signPub", ks.signingKeyPair.publicKey);
  json.appendField("signPriv", ks.signingKeyPair.privateKey);
  json.append("}");
  SecretBytes plain(json.bytes());
  Bytes ad = bytesOf(kKeysetAd);
  return sealEnvelope(accountUnlockKey, plain.bytes(), &ad);
}

UserKeyset decryptKeyset(const Envelope& envelope, const SecretBytes& accountUnlockKey) {
  Bytes ad = bytesOf(kKeysetAd);
  SecretBytes plain(openEnvelope(accountUnlockKey, envelope, &ad));
  std::string text = text::utf8Decode(plain.bytes());
  Json parsed = jsonParse(text);
  // The decoded text is wiped as soon as it has been parsed.
  sodium_memzero(text.data(), text.size());
  // Declared after parsed, so on return or on any throw it runs while parsed still exists, wiping
  // each top-level string value.
  struct Wipe {
    Json& j;
    ~Wipe() {
      if (j.is_object())
        for (auto& [k, v] : j.items())
          if (v.is_string())
            sodium_memzero(v.get_ref<std::string&>().data(), v.get_ref<std::string&>().size());
    }
  } wipe{parsed};
  // A missing v or a non-object result reports undefined; the version is checked before any key
  // field is read.
  Json v =
      parsed.is_object() && parsed.contains("v") ? parsed["v"] : Json(Json::value_t::discarded);
  if (!isNumberEqual(v, 1)) {
    throw Error("Unsupported keyset version: " +
                (v.is_discarded() ? std::string("undefined") : jsValueToString(v)));
  }
  UserKeyset ks;
  // Each field must be a string and is read with the lenient base64url decoder; a missing or
  // non-string field throws an error naming it.
  ks.userKey = decodeField(parsed, "userKey");
  ks.encryptionKeyPair.publicKey = decodeField(parsed, "encPub");
  ks.encryptionKeyPair.privateKey = decodeField(parsed, "encPriv");
  ks.signingKeyPair.publicKey = decodeField(parsed, "signPub");
  ks.signingKeyPair.privateKey = decodeField(parsed, "signPriv");
  return ks;
}

}  // namespace brevane::crypto
