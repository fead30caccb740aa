/*
 * Builds vault and item records for tests, sealed with the real sealing helpers so the decrypt
 * paths can open them. Item content always comes from the login template, with its overview
 * derived before sealing.
 */
#pragma once
// Small helpers for the vault tests: a keyset and records sealed the way the server stores
// them, without any Argon2id run.
#include <string>

#include "crypto/keyset.h"
#include "vault/records.h"
#include "vault/sealing.h"
#include "vault/templates.h"

namespace brevane::vault::testing {

inline VaultRecord vaultRecord(const std::string& id, const std::string& name,
                               const SecretBytes& vaultKey, const std::string& keyWrapped,
                               double position, std::int64_t revision) {
  VaultRecord r;
  r.id = id;
  // The name is sealed with the vault key and this record's own id.
  r.nameCt = sealVaultName(name, vaultKey, id);
  r.keyWrapped = keyWrapped;
  r.position = position;
  r.revision = revision;
  return r;
}

inline ItemRecord itemRecord(const std::string& id, const std::string& vaultId,
                             const SecretBytes& vaultKey, const std::string& title,
                             std::int64_t revision, const std::string& sealedForId = "") {
  PlainItem plain = newItemFromTemplate("login", {title});
  plain.overview = deriveOverview(plain);
  ItemRecord r;
  r.id = id;
  r.vaultId = vaultId;
  r.category = "login";
  // An empty sealedForId seals the content under the record's id. A non-empty one seals it under a
  // different id, so a test can build content whose id does not match its record.
  r.contentCt = sealItemContent(plain, vaultKey, sealedForId.empty() ? id : sealedForId, vaultId);
  r.version = 1;
  r.revision = revision;
  r.createdAt = r.updatedAt = "2026-01-01T00:00:00.000Z";
  return r;
}

}  // namespace brevane::vault::testing
