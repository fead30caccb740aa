#pragma once
// Composes the crypto primitives into what the session stores on the server and reads back.
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "crypto/kdf.h"
#include "crypto/keyset.h"
#include "vault/plain_item.h"
#include "vault/records.h"
#include "vault/views.h"

namespace brevane::vault {

// Bound into the associated data of every sealed vault name.
inline constexpr char VAULT_NAME_ITEM_ID[] = "__vault_name__";
// The vault or item id sealed for before the server has assigned the real one.
inline constexpr char NEW_ID_PLACEHOLDER[] = "new";
inline constexpr char FIRST_VAULT_NAME[] = "Personal";
inline constexpr char FALLBACK_VAULT_NAME[] = "Vault";

struct VaultMaterial {
  std::string name;
  std::string keyWrapped;
  std::string nameCt;  // bound to NEW_ID_PLACEHOLDER
  SecretBytes vaultKey;
};

struct RegistrationMaterial {
  std::string secretKey;  // display form
  crypto::WireKdfParams wireKdf;
  std::string authKeyB64;
  std::string encryptedKeyset;
  crypto::UserKeyset keyset;
  SecretBytes auk;
  VaultMaterial firstVault;
};

struct SignInKeys {
  SecretBytes auk;
  std::string authKeyB64;
};

RegistrationMaterial createRegistrationMaterial(std::string_view email, std::string_view password);
// Refuses parameters below the floor before any derivation.
SignInKeys deriveSignInKeys(std::string_view email, std::string_view password,
                            std::string_view secretKey, const crypto::WireKdfParams& wireKdf);
crypto::UserKeyset openKeyset(std::string_view encryptedKeyset, const SecretBytes& auk);

VaultMaterial createVaultMaterial(std::string_view name, const SecretBytes& userKey);
std::string sealVaultName(std::string_view name, const SecretBytes& vaultKey,
                          std::string_view vaultId);
// Tries the real id, then the placeholder; "Vault" when neither opens. Never fails.
std::string openVaultName(std::string_view nameCt, const SecretBytes& vaultKey,
                          std::string_view vaultId);

std::string sealItemContent(const PlainItem& item, const SecretBytes& vaultKey,
                            std::string_view itemId, std::string_view vaultId);
PlainItem openItemContent(std::string_view contentCt, const SecretBytes& vaultKey,
                          std::string_view itemId, std::string_view vaultId);

VaultView decryptVault(const VaultRecord& record, const SecretBytes& userKey);
ItemView decryptItemRecord(const ItemRecord& record, const SecretBytes& vaultKey);

}  // namespace brevane::vault
