/*
 * Tests for sealing a user keyset, wrapping vault keys and sealing items, all built on envelopes
 * opened with associated data. generateUserKeyset creates a random user key and two libsodium key
 * pairs. encryptKeyset serialises them to JSON and seals them under the account unlock key, and
 * decryptKeyset reverses this. Vault keys are wrapped under the user key. Items are sealed under a
 * vault key with associated data that names the vault and item ids, so an envelope only opens for
 * the ids it was sealed with.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "common/error.h"
#include "crypto/base64url.h"
#include "crypto/item_seal.h"
#include "crypto/keyset.h"
#include "crypto/vault_key.h"
#include "text/utf8.h"

using namespace brevane;
using namespace brevane::crypto;

namespace {
// Returns the what() text of any std::exception thrown by f, or "(no error)" if nothing was
// thrown.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}
}  // namespace

TEST(Keyset, SealsAsOrderedJsonAndOpensByteIdentical) {
  UserKeyset ks = generateUserKeyset();
  EXPECT_EQ(ks.userKey.size(), 32u);
  // libsodium's crypto_sign secret keys are 64 bytes. The detached-signature check below relies on
  // exactly this layout.
  EXPECT_EQ(ks.signingKeyPair.privateKey.size(), 64u);
  SecretBytes auk(Bytes(32, 3));
  Envelope env = encryptKeyset(ks, auk);
  // The keyset is sealed with this associated data, so openEnvelope needs the same bytes to
  // authenticate it.
  Bytes ad = bytesOf("orv.keyset.v1");
  std::string json = text::utf8Decode(openEnvelope(auk, env, &ad));
  // The plaintext is compact JSON with a fixed key order and base64url values. A byte-exact
  // comparison therefore catches any reordering or added whitespace.
  EXPECT_EQ(json, R"({"v":1,"userKey":")" + toBase64Url(ks.userKey) + R"(","encPub":")" +
                      toBase64Url(ks.encryptionKeyPair.publicKey) + R"(","encPriv":")" +
                      toBase64Url(ks.encryptionKeyPair.privateKey) + R"(","signPub":")" +
                      toBase64Url(ks.signingKeyPair.publicKey) + R"(","signPriv":")" +
                      toBase64Url(ks.signingKeyPair.privateKey) + R"("})");
  UserKeyset back = decryptKeyset(env, auk);
  EXPECT_EQ(back.userKey, ks.userKey);
  EXPECT_EQ(back.encryptionKeyPair.privateKey, ks.encryptionKeyPair.privateKey);
  EXPECT_EQ(back.signingKeyPair.privateKey, ks.signingKeyPair.privateKey);
  // The key pairs are real: the signing pair signs and verifies.
  std::uint8_t sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const std::uint8_t*>("m"), 1,
                       back.signingKeyPair.privateKey.data());
  EXPECT_EQ(crypto_sign_verify_detached(sig, reinterpret_cast<const std::uint8_t*>("m"), 1,
                                        back.signingKeyPair.publicKey.data()),
            0);
}

TEST(Keyset, WrongKeyFailsAuthenticationNotVersion) {
  UserKeyset ks = generateUserKeyset();
  Envelope env = encryptKeyset(ks, SecretBytes(Bytes(32, 3)));
  // A wrong unlock key fails authentication before any JSON is parsed, so the error must not be
  // the version message.
  std::string err = errorOf([&] { decryptKeyset(env, SecretBytes(Bytes(32, 4))); });
  EXPECT_EQ(err.find("Unsupported keyset version"), std::string::npos);
  EXPECT_NE(err, "(no error)");
}

TEST(Keyset, VersionAndJsonErrors) {
  SecretBytes auk(Bytes(32, 5));
  Bytes ad = bytesOf("orv.keyset.v1");
  // This envelope is sealed by hand under the right key and associated data. It gets past
  // authentication, so the version check is what rejects it.
  Envelope v2 = sealEnvelope(auk, bytesOf(R"({"v":2})"), &ad);
  EXPECT_EQ(errorOf([&] { decryptKeyset(v2, auk); }), "Unsupported keyset version: 2");
  Envelope notJson = sealEnvelope(auk, bytesOf("nope"), &ad);
  // Authenticated plaintext that is not JSON still throws an Error.
  EXPECT_THROW(decryptKeyset(notJson, auk), Error);
}

TEST(VaultKey, WrapUnwrapAndLengths) {
  SecretBytes user(Bytes(32, 1));
  SecretBytes vk = generateVaultKey();
  EXPECT_EQ(unwrapVaultKey(wrapVaultKey(vk, user), user), vk);
  // Wrapping checks the length before sealing. Unwrapping checks the length of the opened
  // plaintext, which the 31-byte envelope below reaches.
  EXPECT_EQ(errorOf([&] { wrapVaultKey(SecretBytes(Bytes(16, 0)), user); }),
            "Vault key must be 32 bytes, got 16");
  Bytes ad = bytesOf("orv.vaultkey.v1");
  Envelope shortKey = sealEnvelope(user, Bytes(31, 0), &ad);
  EXPECT_EQ(errorOf([&] { unwrapVaultKey(shortKey, user); }), "Vault key must be 32 bytes, got 31");
  // A keyset envelope never opens as a vault key, even under the right key.
  Envelope keyset = encryptKeyset(generateUserKeyset(), user);
  // The keyset envelope carries the keyset's associated data and a long JSON plaintext, and it
  // must not come out as a vault key.
  EXPECT_THROW(unwrapVaultKey(keyset, user), Error);
}

TEST(ItemSeal, AssociatedDataBindsBothIds) {
  // The length prefixes count UTF-16 code units. The emoji is 4 UTF-8 bytes but one surrogate
  // pair, so its prefix is 2.
  EXPECT_EQ(itemAad({"vault-42", "item-7"}), bytesOf("orv.item.v1|8:vault-42|6:item-7"));
  EXPECT_EQ(itemAad({"\xF0\x9F\x98\x80", "a"}), bytesOf("orv.item.v1|2:\xF0\x9F\x98\x80|1:a"));
  SecretBytes vk = generateVaultKey();
  Envelope e = encryptItem(vk, "content", {"a", "bc"});
  EXPECT_EQ(decryptItem(vk, e, {"a", "bc"}), "content");
  // Length prefixes keep ("a","bc") and ("ab","c") apart ("1:a|2:bc" against "2:ab|1:c"), and
  // swapped ids fail too.
  EXPECT_THROW(decryptItem(vk, e, {"ab", "c"}), Error);
  EXPECT_THROW(decryptItem(vk, e, {"bc", "a"}), Error);
  // Even empty content is bound to its ids, so a placeholder sealed under "new" does not open
  // under another id.
  Envelope placeholder = encryptItem(vk, "", {"v", "new"});
  EXPECT_EQ(decryptItem(vk, placeholder, {"v", "new"}), "");
  EXPECT_THROW(decryptItem(vk, placeholder, {"v", "real-id"}), Error);
}
