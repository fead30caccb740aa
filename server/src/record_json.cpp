/*
 * Builds the JSON objects for device, vault, item and audit records. Every timestamp goes through
 * isoTime. Absent optional times and an absent item category stay in the object as JSON null
 * instead of being left out.
 */
#include "record_json.h"

#include "clock.h"

namespace brevane::server {

namespace {
Json optionalTime(const std::optional<Millis>& t) {
  // The key is always written, so a client sees the same set of fields whether or not the time is
  // set.
  return t ? Json(isoTime(*t)) : Json(nullptr);
}
}  // namespace

Json deviceJson(const Device& d) {
  return Json{{"id", d.id},
              {"name", d.name},
              {"platform", d.platform},
              {"createdAt", isoTime(d.createdAt)},
              {"lastSeenAt", optionalTime(d.lastSeenAt)},
              {"revokedAt", optionalTime(d.revokedAt)}};
}

Json vaultJson(const Vault& v) {
  return Json{{"id", v.id},
              {"nameCt", v.nameCt},
              {"keyWrapped", v.keyWrapped},
              {"position", v.position},
              {"revision", v.revision},
              {"createdAt", isoTime(v.createdAt)},
              {"updatedAt", isoTime(v.updatedAt)},
              {"deletedAt", optionalTime(v.deletedAt)}};
}

Json itemJson(const Item& i) {
  return Json{{"id", i.id},
              {"vaultId", i.vaultId},
              {"category", i.category ? Json(*i.category) : Json(nullptr)},
              {"contentCt", i.contentCt},
              {"version", i.version},
              {"revision", i.revision},
              {"createdAt", isoTime(i.createdAt)},
              {"updatedAt", isoTime(i.updatedAt)},
              {"deletedAt", optionalTime(i.deletedAt)}};
}

Json auditJson(const AuditEvent& e) {
  Json out{{"id", e.id}, {"type", e.type}, {"at", isoTime(e.at)}};
  // An empty deviceId is written as null. An empty detail leaves the key out entirely. address is
  // always written, even when empty.
  out["deviceId"] = e.deviceId.empty() ? Json(nullptr) : Json(e.deviceId);
  out["address"] = e.address;
  if (!e.detail.empty()) out["detail"] = e.detail;
  return out;
}

}  // namespace brevane::server
