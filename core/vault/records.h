#pragma once
// The server records the session reads, with the wire field names; read from the API
// client's JSON answers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/js_format.h"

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

// Members of another type than expected read as absent; an answer that is not an object
// fails with "Invalid {what} record".
VaultRecord vaultRecordFromJson(const Json& value);
ItemRecord itemRecordFromJson(const Json& value);
SyncResponse syncResponseFromJson(const Json& value);

}  // namespace brevane::vault
