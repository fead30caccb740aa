/*
 * Turns the API client's JSON answers into vault, item and sync records. The readers are lenient:
 * only an answer that is not an object throws. A member that is missing or of another type falls
 * back to an empty string, zero or an absent optional. syncResponseFromJson passes each element of
 * the vaults and items arrays to the single-record readers, so one non-object element fails the
 * whole sync answer.
 */
#include "vault/records.h"

#include "common/error.h"

namespace brevane::vault {

namespace {

const Json& requireObject(const Json& value, const char* what) {
  if (!value.is_object()) throw Error(std::string("Invalid ") + what + " record");
  return value;
}

// Absent and non-string members both read as the empty string, so they cannot be told apart from
// an empty string that was actually sent.
std::string text(const Json& o, const char* name) {
  auto it = o.find(name);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Unlike text, this keeps absent apart from empty: a null deletedAt stays nullopt, while an empty
// string is kept as present.
std::optional<std::string> optionalText(const Json& o, const char* name) {
  auto it = o.find(name);
  if (it != o.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

// Any JSON number, integer or floating, is read as a double; an absent or non-number member gives
// 0.
double number(const Json& o, const char* name) {
  auto it = o.find(name);
  return it != o.end() && it->is_number() ? it->get<double>() : 0;
}

// Goes through double and truncates toward zero, so a revision sent as 7 or 7.9 reads as 7.
std::int64_t integer(const Json& o, const char* name) {
  return static_cast<std::int64_t>(number(o, name));
}

}  // namespace

VaultRecord vaultRecordFromJson(const Json& value) {
  const Json& o = requireObject(value, "vault");
  VaultRecord r;
  r.id = text(o, "id");
  r.nameCt = text(o, "nameCt");
  r.keyWrapped = text(o, "keyWrapped");
  r.position = number(o, "position");
  r.revision = integer(o, "revision");
  r.deletedAt = optionalText(o, "deletedAt");
  return r;
}

ItemRecord itemRecordFromJson(const Json& value) {
  const Json& o = requireObject(value, "item");
  ItemRecord r;
  r.id = text(o, "id");
  r.vaultId = text(o, "vaultId");
  r.category = optionalText(o, "category");
  r.contentCt = text(o, "contentCt");
  r.version = integer(o, "version");
  r.revision = integer(o, "revision");
  r.createdAt = text(o, "createdAt");
  r.updatedAt = text(o, "updatedAt");
  r.deletedAt = optionalText(o, "deletedAt");
  return r;
}

SyncResponse syncResponseFromJson(const Json& value) {
  const Json& o = requireObject(value, "sync");
  SyncResponse r;
  // A vaults member that is missing or not an array leaves the list empty instead of failing; the
  // same holds for items below.
  if (auto it = o.find("vaults"); it != o.end() && it->is_array()) {
    for (const Json& v : *it) r.vaults.push_back(vaultRecordFromJson(v));
  }
  if (auto it = o.find("items"); it != o.end() && it->is_array()) {
    for (const Json& i : *it) r.items.push_back(itemRecordFromJson(i));
  }
  r.revision = integer(o, "revision");
  return r;
}

}  // namespace brevane::vault
