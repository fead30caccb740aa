/*
 * Exercises the sealing layer end to end. Registration material must sign in again from the same
 * inputs, and KDF parameters under the floor are rejected. Vault names open with fallbacks to a
 * placeholder id or a default name. Item content opens only under the exact item and vault ids it
 * was sealed for. Stored vault and item records decrypt into views that carry their metadata
 * through.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "crypto/base64url.h"
#include "crypto/envelope.h"
#include "crypto/item_seal.h"
#include "crypto/kdf.h"
#include "crypto/vault_key.h"
#include "vault/sealing.h"
#include "vault/tests/test_keys.h"

namespace brevane::vault {
namespace {

TEST(VaultSealing, RegistrationMaterialSignsInAgain) {
  const RegistrationMaterial m = createRegistrationMaterial("ann@example.com", "correct horse");
  // 43 characters is the unpadded base64url length of 32 bytes.
  EXPECT_EQ(m.authKeyB64.size(), 43u);
  EXPECT_EQ(m.wireKdf.algorithm, "argon2id");
  EXPECT_EQ(m.firstVault.name, "Personal");

  // The same inputs derive the same keys; the keyset opens; the first vault's key unwraps and
  // its name, sealed for the placeholder id, opens under any real id through the fallback.
  const SignInKeys keys =
      deriveSignInKeys("ann@example.com", "correct horse", m.secretKey, m.wireKdf);
  // Deriving again with the same email, password, secret key and wire parameters must reproduce
  // both the auth key and the AUK.
  EXPECT_EQ(keys.authKeyB64, m.authKeyB64);
  EXPECT_TRUE(keys.auk == m.auk);
  const crypto::UserKeyset opened = openKeyset(m.encryptedKeyset, keys.auk);
  EXPECT_TRUE(opened.userKey == m.keyset.userKey);
  const SecretBytes vaultKey =
      crypto::unwrapVaultKey(crypto::deserializeEnvelope(m.firstVault.keyWrapped), opened.userKey);
  EXPECT_TRUE(vaultKey == m.firstVault.vaultKey);
  // "v-1" is not the id the first vault's name was sealed for, so this open succeeds only through
  // the placeholder fallback.
  EXPECT_EQ(openVaultName(m.firstVault.nameCt, vaultKey, "v-1"), "Personal");

  // Another password gives another key, and the keyset does not open.
  const SignInKeys wrong = deriveSignInKeys("ann@example.com", "wrong", m.secretKey, m.wireKdf);
  EXPECT_NE(wrong.authKeyB64, m.authKeyB64);
  // A wrong password yields a different AUK, and opening the keyset with it must throw rather than
  // return garbage.
  EXPECT_ANY_THROW(openKeyset(m.encryptedKeyset, wrong.auk));
}

TEST(VaultSealing, KdfBelowFloorFailsBeforeDeriving) {
  // These parameters are under the floor, and the error must come before any derivation work. The
  // test only checks that the message contains the floor phrase.
  crypto::WireKdfParams weak = crypto::cryptoToWireKdf(crypto::newKdfParams(1, 67108864));
  try {
    deriveSignInKeys("a@b.c", "pw", "A3-AAAAAA-AAAAAA-AAAAA-AAAAAA-AAAAA-AAAAA", weak);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("KDF params below safe floor"), std::string::npos);
  }
}

TEST(VaultSealing, VaultNameOpeningFallbacks) {
  const SecretBytes key = crypto::generateVaultKey();
  EXPECT_EQ(openVaultName(sealVaultName("Work", key, "v1"), key, "v1"), "Work");
  // A name sealed for the placeholder "new" opens under a real id. One sealed for another real id,
  // or under another key, falls back to "Vault".
  EXPECT_EQ(openVaultName(sealVaultName("Work", key, "new"), key, "v1"), "Work");
  EXPECT_EQ(openVaultName(sealVaultName("Work", key, "v2"), key, "v1"), "Vault");
  EXPECT_EQ(openVaultName(sealVaultName("Work", crypto::generateVaultKey(), "v1"), key, "v1"),
            "Vault");
  // Text that is not an envelope also yields "Vault" instead of throwing.
  EXPECT_EQ(openVaultName("not an envelope", key, "v1"), "Vault");
  const auto sealRaw = [&](const std::string& text) {
    // Seals raw plaintext with the same associated data the vault-name sealing uses: the vault id
    // paired with "__vault_name__". Only the plaintext shape varies between the cases below.
    return crypto::serializeEnvelope(crypto::encryptItem(key, text, {"v1", "__vault_name__"}));
  };
  // JSON without a name member and plaintext that is not JSON both fall back to "Vault".
  EXPECT_EQ(openVaultName(sealRaw(R"({"title":"x"})"), key, "v1"), "Vault");
  EXPECT_EQ(openVaultName(sealRaw("not json"), key, "v1"), "Vault");
  // An empty name comes back as is, so the fallback covers a missing or unreadable name, not an
  // empty one.
  EXPECT_EQ(openVaultName(sealRaw(R"({"name":""})"), key, "v1"), "");
  // The sealed plaintext is the JSON object with the single member name.
  EXPECT_EQ(crypto::decryptItem(key, crypto::deserializeEnvelope(sealVaultName("W\"x", key, "v")),
                                {"v", "__vault_name__"}),
            R"({"name":"W\"x"})");
}

TEST(VaultSealing, ItemContentIsBoundToItsIds) {
  const SecretBytes key = crypto::generateVaultKey();
  PlainItem item = newItemFromTemplate("login", {"Mail"});
  item.overview = deriveOverview(item);
  const std::string sealed = sealItemContent(item, key, "i1", "v1");
  // Content opens equal to the sealed item only with the same item id and vault id. Changing
  // either one makes opening throw.
  EXPECT_EQ(openItemContent(sealed, key, "i1", "v1"), item);
  EXPECT_ANY_THROW(openItemContent(sealed, key, "i2", "v1"));
  EXPECT_ANY_THROW(openItemContent(sealed, key, "i1", "v2"));
  // No placeholder fallback for items.
  const std::string placeholder = sealItemContent(item, key, "new", "v1");
  // Vault names fall back from the placeholder id "new", but item content sealed for "new" does
  // not open under a real id.
  EXPECT_ANY_THROW(openItemContent(placeholder, key, "i1", "v1"));
}

TEST(VaultSealing, RecordDecryption) {
  const crypto::UserKeyset keyset = crypto::generateUserKeyset();
  const VaultMaterial material = createVaultMaterial("Team", keyset.userKey);
  VaultRecord record;
  record.id = "v9";
  record.nameCt = material.nameCt;
  record.keyWrapped = material.keyWrapped;
  record.position = 4;
  record.revision = 12;
  const VaultView view = decryptVault(record, keyset.userKey);
  EXPECT_EQ(view.name, "Team");
  EXPECT_EQ(view.position, 4);
  EXPECT_EQ(view.revision, 12);
  EXPECT_TRUE(view.key == material.vaultKey);
  EXPECT_EQ(view.keyWrapped, material.keyWrapped);
  // Another user key cannot unwrap the vault key, so vault decryption throws rather than returning
  // a partial view.
  EXPECT_ANY_THROW(decryptVault(record, crypto::generateUserKeyset().userKey));

  ItemRecord item = testing::itemRecord("i1", "v9", view.key, "Bank", 13);
  item.category.reset();
  item.deletedAt = "2026-02-02T00:00:00.000Z";
  const ItemView itemView = decryptItemRecord(item, view.key);
  // With the record's category cleared, the view takes the category from the decrypted content's
  // template id. A record category, once set, wins over it.
  EXPECT_EQ(itemView.category, "login");  // from the content when the record has none
  EXPECT_EQ(itemView.plain.overview.title, "Bank");
  EXPECT_EQ(itemView.deletedAt, item.deletedAt);
  EXPECT_EQ(itemView.revision, 13);
  item.category = "password";
  EXPECT_EQ(decryptItemRecord(item, view.key).category, "password");
}

}  // namespace
}  // namespace brevane::vault
