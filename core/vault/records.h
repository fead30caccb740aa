#pragma once
// Stand-in server records until core/api lands; same field names as the wire records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevane::vault {

struct VaultRecord {
  std::string id;
  std::string nameCt;
  std::string keyWrapped;
  double position = 0;
  std::int64_t revision = 0;
  std::optional<std::string> deletedAt;
};

struct ItemRecord {
  std::string id;
  std::string vaultId;
  std::optional<std::string> category;
  std::string contentCt;
  std::int64_t version = 0;
  std::int64_t revision = 0;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> deletedAt;
};

struct SyncResponse {
  std::vector<VaultRecord> vaults;
  std::vector<ItemRecord> items;
  std::int64_t revision = 0;
};

}  // namespace brevane::vault
