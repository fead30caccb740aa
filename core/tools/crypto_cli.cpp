// brevane-crypto: runs one key-hierarchy operation per JSON line on stdin and answers one
// JSON line on stdout. Byte values travel as base64url. Tests use it to check that the
// native build and the WebAssembly build read and write the same values.
#include <iostream>
#include <string>

#include "common/error.h"
#include "common/js_format.h"
#include "crypto/account_keys.h"
#include "crypto/base64url.h"
#include "crypto/envelope.h"
#include "crypto/item_seal.h"
#include "crypto/kdf.h"
#include "crypto/keyset.h"
#include "crypto/vault_key.h"
#include "text/utf8.h"

using namespace brevane;
using namespace brevane::crypto;

namespace {

// The named member holds base64url text and is wrapped as SecretBytes. Any exception thrown while
// reading a request reaches main's catch and becomes an error line.
SecretBytes key(const Json& j, const char* name) {
  return SecretBytes(fromBase64Url(j.at(name).get<std::string>()));
}
Bytes bytes(const Json& j, const char* name) {
  return fromBase64Url(j.at(name).get<std::string>());
}
std::string b64(const SecretBytes& b) {
  return toBase64Url(b);
}

// The request's "kdf" object supplies the algorithm, limits and salt. The limits are read as JSON
// numbers into doubles.
KdfParams kdf(const Json& j) {
  KdfParams p;
  p.alg = j.at("alg").get<std::string>();
  p.opsLimit = j.at("opsLimit").get<double>();
  p.memLimit = j.at("memLimit").get<double>();
  p.salt = j.at("salt").get<std::string>();
  return p;
}

// encryptKeyset and decryptKeyset both answer with this shape, so a test can compare a generated
// keyset with the one read back from its envelope.
Json keysetJson(const UserKeyset& ks) {
  return Json{{"userKey", b64(ks.userKey)},
              {"encPub", b64(ks.encryptionKeyPair.publicKey)},
              {"encPriv", b64(ks.encryptionKeyPair.privateKey)},
              {"signPub", b64(ks.signingKeyPair.publicKey)},
              {"signPriv", b64(ks.signingKeyPair.privateKey)}};
}

// The "op" member selects one branch. Each branch reads its inputs from the request and returns
// only its outputs, and an unknown op throws.
Json run(const Json& req) {
  const std::string op = req.at("op").get<std::string>();
  if (op == "seal") {
    // ad is a named local because the envelope calls take its address.
    Bytes ad = bytes(req, "ad");
    // When the request carries a nonce, the call uses that nonce and passes the key as a pointer
    // with length 32. Otherwise sealEnvelope is called without a nonce.
    Envelope e = req.contains("nonce")
                     ? sealEnvelopeWithNonce(key(req, "key").data(), 32, bytes(req, "plaintext"),
                                             &ad, bytes(req, "nonce"))
                     : sealEnvelope(key(req, "key"), bytes(req, "plaintext"), &ad);
    return {{"envelope", serializeEnvelope(e)}};
  }
  if (op == "open") {
    Bytes ad = bytes(req, "ad");
    Envelope e = deserializeEnvelope(req.at("envelope").get<std::string>());
    return {{"plaintext", toBase64Url(openEnvelope(key(req, "key"), e, &ad))}};
  }
  if (op == "deriveKeys") {
    // The master key comes from password, email and KDF parameters. The account unlock key and the
    // auth key are then both derived from that master key and the secret key.
    SecretBytes mk = deriveMasterKey(req.at("password").get<std::string>(),
                                     req.at("email").get<std::string>(), kdf(req.at("kdf")));
    std::string sk = req.at("secretKey").get<std::string>();
    return {{"masterKey", b64(mk)},
            {"accountUnlockKey", b64(deriveAccountUnlockKey(mk, sk))},
            {"authKey", b64(deriveAuthKey(mk, sk))}};
  }
  if (op == "encryptKeyset") {
    // A fresh keyset is generated on each call, and its keys are returned beside the envelope,
    // because the caller has no other way to learn them.
    UserKeyset ks = generateUserKeyset();
    Json out = keysetJson(ks);
    out["envelope"] = serializeEnvelope(encryptKeyset(ks, key(req, "auk")));
    return out;
  }
  if (op == "decryptKeyset") {
    return keysetJson(
        decryptKeyset(deserializeEnvelope(req.at("envelope").get<std::string>()), key(req, "auk")));
  }
  if (op == "wrapVaultKey") {
    return {
        {"envelope", serializeEnvelope(wrapVaultKey(key(req, "vaultKey"), key(req, "userKey")))}};
  }
  if (op == "unwrapVaultKey") {
    return {
        {"vaultKey", b64(unwrapVaultKey(deserializeEnvelope(req.at("envelope").get<std::string>()),
                                        key(req, "userKey")))}};
  }
  if (op == "encryptItem") {
    // decryptItem must be given the same vaultId and itemId that encryptItem received for this
    // envelope.
    ItemRef ref{req.at("vaultId").get<std::string>(), req.at("itemId").get<std::string>()};
    return {{"envelope", serializeEnvelope(encryptItem(key(req, "vaultKey"),
                                                       req.at("text").get<std::string>(), ref))}};
  }
  if (op == "decryptItem") {
    ItemRef ref{req.at("vaultId").get<std::string>(), req.at("itemId").get<std::string>()};
    return {{"text", decryptItem(key(req, "vaultKey"),
                                 deserializeEnvelope(req.at("envelope").get<std::string>()), ref)}};
  }
  throw Error("unknown op: " + op);
}

}  // namespace

int main() {
  std::string line;
  // Reads until end of input. Each input line gets exactly one output line, including lines that
  // fail to parse or run.
  while (std::getline(std::cin, line)) {
    Json out;
    try {
      out = run(jsonParse(line));
    } catch (const std::exception& e) {
      out = Json{{"error", e.what()}};
    }
    // std::endl flushes after each answer, so a caller reading line by line receives it before
    // sending the next request.
    std::cout << jsonStringify(out) << std::endl;
  }
  return 0;
}
