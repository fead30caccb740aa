// Vaults, items and sync of the signed-in account. Other accounts' records do not exist
// for the caller: every look-up is by (owner, id) and a miss is 404.
#include "clock.h"
#include "http_support.h"
#include "json_fields.h"
#include "record_json.h"
#include "routes.h"

namespace brevane::server {

namespace {

// Each envelope field can be at most 16 MiB.
constexpr std::size_t kMaxEnvelope = 16 * 1024 * 1024;  // bounded by the body limit first
constexpr std::size_t kMaxCategory = 64;

// Absent, empty, "false" and "0" mean false; "true" and "1" mean true; any other value is a 400.
bool flagParam(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) return false;
  auto v = req.get_param_value(name);
  if (v == "true" || v == "1") return true;
  if (v == "false" || v == "0" || v.empty()) return false;
  throw badRequest(std::string("Query parameter ") + name + " must be true or false");
}

// If-Match carries the expected version: "7", or as an entity tag "\"7\"" or W/"7".
std::int64_t expectedVersion(const httplib::Request& req) {
  if (!req.has_header("If-Match"))
    throw ApiFailure(428, "precondition_required",
                     "If-Match with the item's current version is required");
  std::string v = req.get_header_value("If-Match");
  // W/"7" becomes "7" after the prefix is removed and then 7 after the quotes are removed. A lone
  // quote character is left as is and fails the digit check.
  if (v.rfind("W/", 0) == 0) v = v.substr(2);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  // 1 to 15 digits only, so stoll always gets a value far below the int64 limit (about 9.2e18).
  // Signs and spaces are refused.
  bool digits = !v.empty() && v.size() <= 15;
  for (char c : v) digits = digits && c >= '0' && c <= '9';
  if (!digits) throw badRequest("If-Match must be the item's version number");
  return std::stoll(v);
}

// Both overloads keep the storage order and map each record through its JSON form.
Json listOf(const std::vector<Vault>& vaults) {
  Json out = Json::array();
  for (const auto& v : vaults) out.push_back(vaultJson(v));
  return out;
}

Json listOf(const std::vector<Item>& items) {
  Json out = Json::array();
  for (const auto& i : items) out.push_back(itemJson(i));
  return out;
}

// An absent category gives no value; a present one is capped at kMaxCategory (64) bytes.
std::optional<std::string> optionalCategory(const Json& body) {
  return optionalString(body, "category", kMaxCategory);
}

}  // namespace

void addVaultRoutes(httplib::Server& server, App& app) {
  server.Get(
      "/v1/vaults", guarded([&app](const auto& req, auto& res) {
        Caller caller = requireCaller(app, req);
        bool includeDeleted = flagParam(req, "includeDeleted");
        sendJson(res, 200,
                 Json{{"vaults", listOf(app.storage->listVaults(caller.userId, includeDeleted))}});
      }));

  server.Post("/v1/vaults", guarded([&app](const auto& req, auto& res) {
                Caller caller = requireCaller(app, req);
                Json body = parseBodyObject(req.body);
                Vault v;
                v.userId = caller.userId;
                v.nameCt = requireEnvelopeText(body, "nameCt", kMaxEnvelope);
                v.keyWrapped = requireEnvelopeText(body, "keyWrapped", kMaxEnvelope);
                // position defaults to 0 and must lie in 0..1000000.
                v.position = optionalInteger(body, "position", 0, 1000000).value_or(0);
                // The id and both timestamps are set here, never taken from the body. The record
                // createVault returns is what is answered.
                v.id = randomToken(16);
                v.createdAt = v.updatedAt = nowMillis();
                sendJson(res, 201, vaultJson(app.storage->createVault(v)));
              }));

  server.Patch(R"(/v1/vaults/([^/]+))", guarded([&app](const auto& req, auto& res) {
                 Caller caller = requireCaller(app, req);
                 std::string id = pathParam(req, 0);
                 Json body = parseBodyObject(req.body);
                 std::string nameCt = requireEnvelopeText(body, "nameCt", kMaxEnvelope);
                 // Scoped by owner, so another account's vault id gives the same 404 as an unknown
                 // one.
                 auto v = app.storage->renameVault(caller.userId, id, nameCt, nowMillis());
                 if (!v) throw notFound("Vault not found");
                 sendJson(res, 200, vaultJson(*v));
               }));

  server.Delete(R"(/v1/vaults/([^/]+))", guarded([&app](const auto& req, auto& res) {
                  Caller caller = requireCaller(app, req);
                  // The vault record returned by deleteVault is answered as-is.
                  auto v = app.storage->deleteVault(caller.userId, pathParam(req, 0), nowMillis());
                  if (!v) throw notFound("Vault not found");
                  sendJson(res, 200, vaultJson(*v));
                }));

  server.Get("/v1/items", guarded([&app](const auto& req, auto& res) {
               Caller caller = requireCaller(app, req);
               std::optional<std::string> vaultId;
               // An empty vaultId counts as absent, so items of all the caller's vaults are
               // listed.
               if (req.has_param("vaultId") && !req.get_param_value("vaultId").empty())
                 vaultId = req.get_param_value("vaultId");
               bool includeDeleted = flagParam(req, "includeDeleted");
               sendJson(res, 200,
                        Json{{"items", listOf(app.storage->listItems(caller.userId, vaultId,
                                                                     includeDeleted))}});
             }));

  server.Post("/v1/items", guarded([&app](const auto& req, auto& res) {
                Caller caller = requireCaller(app, req);
                Json body = parseBodyObject(req.body);
                Item i;
                i.userId = caller.userId;
                i.vaultId = requireString(body, "vaultId", 128);
                i.category = optionalCategory(body);
                i.contentCt = requireEnvelopeText(body, "contentCt", kMaxEnvelope);
                i.id = randomToken(16);
                i.createdAt = i.updatedAt = nowMillis();
                // createItem checks the vault id against the caller. Any result other than Ok is
                // answered as a missing vault.
                auto r = app.storage->createItem(i);
                if (r.outcome != Outcome::Ok) throw notFound("Vault not found");
                sendJson(res, 201, itemJson(*r.value));
              }));

  server.Get(R"(/v1/items/([^/]+))", guarded([&app](const auto& req, auto& res) {
               Caller caller = requireCaller(app, req);
               auto i = app.storage->getItem(caller.userId, pathParam(req, 0));
               if (!i) throw notFound("Item not found");
               sendJson(res, 200, itemJson(*i));
             }));

  server.Put(R"(/v1/items/([^/]+))", guarded([&app](const auto& req, auto& res) {
               Caller caller = requireCaller(app, req);
               std::string id = pathParam(req, 0);
               Json body = parseBodyObject(req.body);
               std::string contentCt = requireEnvelopeText(body, "contentCt", kMaxEnvelope);
               auto category = optionalCategory(body);
               // The body is validated before If-Match, so a bad body gets 400 even when the
               // header is missing.
               std::int64_t version = expectedVersion(req);
               auto r = app.storage->updateItem(caller.userId, id, version, contentCt, category,
                                                nowMillis());
               if (r.outcome == Outcome::NotFound) throw notFound("Item not found");
               // A conflict answers the server's current item and version, so the client can merge
               // and retry with the new If-Match.
               if (r.outcome == Outcome::Conflict)
                 throw ApiFailure(409, "version_conflict", "Version conflict",
                                  Json{{"serverItem", itemJson(*r.value)},
                                       {"currentVersion", r.value->version}});
               sendJson(res, 200, itemJson(*r.value));
             }));

  server.Delete(R"(/v1/items/([^/]+))", guarded([&app](const auto& req, auto& res) {
                  Caller caller = requireCaller(app, req);
                  auto r = app.storage->deleteItem(caller.userId, pathParam(req, 0), nowMillis());
                  // Any result other than Ok, whatever its kind, becomes 404.
                  if (r.outcome != Outcome::Ok) throw notFound("Item not found");
                  sendJson(res, 200, itemJson(*r.value));
                }));

  server.Post(R"(/v1/items/([^/]+)/restore)", guarded([&app](const auto& req, auto& res) {
                Caller caller = requireCaller(app, req);
                auto r = app.storage->restoreItem(caller.userId, pathParam(req, 0), nowMillis());
                if (r.outcome == Outcome::NotFound) throw notFound("Item not found");
                // Conflict here means the item's vault is deleted, so the item stays deleted.
                if (r.outcome == Outcome::Conflict)
                  throw ApiFailure(409, "vault_deleted", "The item's vault has been deleted");
                sendJson(res, 200, itemJson(*r.value));
              }));

  server.Get("/v1/sync", guarded([&app](const auto& req, auto& res) {
               Caller caller = requireCaller(app, req);
               // since defaults to 0 and is capped at half of the largest int64.
               std::int64_t since = req.has_param("since")
                                        ? queryInteger(req.get_param_value("since"), "since", 0,
                                                       std::numeric_limits<std::int64_t>::max() / 2)
                                        : 0;
               auto s = app.storage->sync(caller.userId, since);
               sendJson(res, 200,
                        Json{{"vaults", listOf(s.vaults)},
                             {"items", listOf(s.items)},
                             {"revision", s.revision}});
             }));
}

}  // namespace brevane::server
