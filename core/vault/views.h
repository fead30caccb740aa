#pragma once
// The decrypted vaults and items the session holds while unlocked.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "vault/plain_item.h"

namespace brevane::vault {

struct VaultView {
  std::string id;
  std::string name;
  double position = 0;
  std::int64_t revision = 0;
  SecretBytes key;  // never leaves the session
  std::string nameCt;
  std::string keyWrapped;
};

struct ItemView {
  std::string id;
  std::string vaultId;
  std::string category;
  std::int64_t version = 0;
  std::int64_t revision = 0;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
  PlainItem plain;
};

struct VaultSnapshot {
  std::vector<VaultView> vaults;  // by position ascending
  std::vector<ItemView> items;
  std::int64_t revision = 0;
};

}  // namespace brevane::vault
