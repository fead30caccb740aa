/*
 * Builds and opens the sealed blobs a session exchanges with the server. Registration and sign-in
 * derive a master key from password, email and KDF parameters, then derive the auk and a base64url
 * auth key from it together with the secret key. The keyset is sealed under the auk, each vault
 * key is wrapped under the user key, and vault names and item contents are sealed under the vault
 * key with a vault id and item id pair bound in. Vault names use VAULT_NAME_ITEM_ID as their item
 * id. Decrypting records into views unwraps the vault key first, then opens what it protects.
 */
#include "vault/sealing.h"

#include "crypto/account_keys.h"
#include "crypto/base64url.h"
#include "crypto/envelope.h"
#include "crypto/item_seal.h"
#include "crypto/secret_key.h"
#include "crypto/sodium_ready.h"
#include "crypto/vault_key.h"

namespace brevane::vault {

namespace {

// The name is sealed as a one-member JSON object, such as {"name":"Personal"}, which
// openVaultNameAs parses back.
std::string vaultNamePlaintext(std::string_view name) {
  Json o = Json::object();
  o["name"] = std::string(name);
  return jsonStringify(o);
}

// Errors from reading the envelope, decrypting under these ids or parsing the text propagate to
// openVaultName, which catches them.
std::string openVaultNameAs(std::string_view nameCt, const SecretBytes& vaultKey,
                            std::string_view vaultId) {
  const std::string text = crypto::decryptItem(vaultKey, crypto::deserializeEnvelope(nameCt),
                                               {std::string(vaultId), VAULT_NAME_ITEM_ID});
  const Json parsed = jsonParse(text);
  // A name member that is missing or not text counts as no name.
  if (parsed.is_object()) {
    auto it = parsed.find("name");
    if (it != parsed.end() && it->is_string()) return it->get<std::string>();
  }
  return FALLBACK_VAULT_NAME;
}

}  // namespace

RegistrationMaterial createRegistrationMaterial(std::string_view email, std::string_view password) {
  // Initializes the crypto library before any key generation or derivation.
  crypto::ready();
  RegistrationMaterial m;
  m.secretKey = crypto::generateSecretKey();
  const crypto::KdfParams params = crypto::newKdfParams();
  m.wireKdf = crypto::cryptoToWireKdf(params);
  // This is the same derivation deriveSignInKeys performs, so a later sign-in with the same email,
  // password, secret key and KDF parameters recomputes the auk and auth key made here.
  const SecretBytes masterKey = crypto::deriveMasterKey(password, email, params);
  m.auk = crypto::deriveAccountUnlockKey(masterKey, m.secretKey);
  const SecretBytes authKey = crypto::deriveAuthKey(masterKey, m.secretKey);
  m.keyset = crypto::generateUserKeyset();
  m.encryptedKeyset = crypto::serializeEnvelope(crypto::encryptKeyset(m.keyset, m.auk));
  // The first vault's key is wrapped under the new user key, and its name is sealed for the
  // placeholder id because no server id exists yet.
  m.firstVault = createVaultMaterial(FIRST_VAULT_NAME, m.keyset.userKey);
  m.authKeyB64 = crypto::toBase64Url(authKey);
  return m;
}

SignInKeys deriveSignInKeys(std::string_view email, std::string_view password,
                            std::string_view secretKey, const crypto::WireKdfParams& wireKdf) {
  crypto::ready();
  const crypto::KdfParams params = crypto::wireToCryptoKdf(wireKdf);
  crypto::assertAcceptableKdfParams(params);
  const SecretBytes masterKey = crypto::deriveMasterKey(password, email, params);
  SignInKeys keys;
  keys.auk = crypto::deriveAccountUnlockKey(masterKey, secretKey);
  keys.authKeyB64 = crypto::toBase64Url(crypto::deriveAuthKey(masterKey, secretKey));
  return keys;
}

crypto::UserKeyset openKeyset(std::string_view encryptedKeyset, const SecretBytes& auk) {
  return crypto::decryptKeyset(crypto::deserializeEnvelope(encryptedKeyset), auk);
}

VaultMaterial createVaultMaterial(std::string_view name, const SecretBytes& userKey) {
  VaultMaterial m;
  m.name = std::string(name);
  m.vaultKey = crypto::generateVaultKey();
  m.keyWrapped = crypto::serializeEnvelope(crypto::wrapVaultKey(m.vaultKey, userKey));
  // The name is sealed for NEW_ID_PLACEHOLDER; openVaultName keeps accepting this form until the
  // name is resealed with sealVaultName under the real id.
  m.nameCt = sealVaultName(name, m.vaultKey, NEW_ID_PLACEHOLDER);
  return m;
}

std::string sealVaultName(std::string_view name, const SecretBytes& vaultKey,
                          std::string_view vaultId) {
  return crypto::serializeEnvelope(crypto::encryptItem(vaultKey, vaultNamePlaintext(name),
                                                       {std::string(vaultId), VAULT_NAME_ITEM_ID}));
}

std::string openVaultName(std::string_view nameCt, const SecretBytes& vaultKey,
                          std::string_view vaultId) {
  // Any std::exception, including a decryption failure under the real id, falls through to the
  // placeholder attempt.
  try {
    return openVaultNameAs(nameCt, vaultKey, vaultId);
  } catch (const std::exception&) {
  }
  try {
    // A vault whose second naming step never completed.
    return openVaultNameAs(nameCt, vaultKey, NEW_ID_PLACEHOLDER);
  } catch (const std::exception&) {
  }
  return FALLBACK_VAULT_NAME;
}

std::string sealItemContent(const PlainItem& item, const SecretBytes& vaultKey,
                            std::string_view itemId, std::string_view vaultId) {
  // The JSON text from serializePlainItem is sealed with the real vault and item ids, so
  // openItemContent only succeeds when given those same ids.
  return crypto::serializeEnvelope(crypto::encryptItem(
      vaultKey, serializePlainItem(item), {std::string(vaultId), std::string(itemId)}));
}

PlainItem openItemContent(std::string_view contentCt, const SecretBytes& vaultKey,
                          std::string_view itemId, std::string_view vaultId) {
  // Unlike vault names there is no retry or fallback here: a failure to decrypt or parse throws to
  // the caller.
  return parsePlainItem(crypto::decryptItem(vaultKey, crypto::deserializeEnvelope(contentCt),
                                            {std::string(vaultId), std::string(itemId)}));
}

VaultView decryptVault(const VaultRecord& record, const SecretBytes& userKey) {
  VaultView view;
  // Unwrapping comes first because the name opens only with the vault key. A user key that does
  // not unwrap throws here, and no view is produced.
  view.key = crypto::unwrapVaultKey(crypto::deserializeEnvelope(record.keyWrapped), userKey);
  view.id = record.id;
  view.name = openVaultName(record.nameCt, view.key, record.id);
  view.position = record.position;
  view.revision = record.revision;
  // The raw nameCt and keyWrapped are kept so the sync merge can compare keyWrapped and skip
  // vaults that have not changed.
  view.nameCt = record.nameCt;
  view.keyWrapped = record.keyWrapped;
  return view;
}

ItemView decryptItemRecord(const ItemRecord& record, const SecretBytes& vaultKey) {
  ItemView view;
  view.plain = openItemContent(record.contentCt, vaultKey, record.id, record.vaultId);
  view.id = record.id;
  view.vaultId = record.vaultId;
  // A missing or empty server category falls back to the template id sealed inside the content.
  // For example, category "" with templateId "login" gives "login".
  view.category =
      record.category && !record.category->empty() ? *record.category : view.plain.templateId;
  view.version = record.version;
  view.revision = record.revision;
  view.createdAt = record.createdAt;
  view.updatedAt = record.updatedAt;
  view.deletedAt = record.deletedAt;
  return view;
}

}  // namespace brevane::vault
