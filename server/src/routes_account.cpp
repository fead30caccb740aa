// The signed-in account: its record, devices and activity; and the health probe.
#include "clock.h"
#include "http_support.h"
#include "json_fields.h"
#include "record_json.h"
#include "routes.h"
#include "sign_in.h"
#include "text/unicode.h"

namespace brevane::server {

namespace {

// Returns fallback only when the parameter is absent. A present value, even an empty one, goes to
// queryInteger with the name (for its error message) and min..max, and is not replaced by the
// fallback.
std::int64_t queryOr(const httplib::Request& req, const char* name, std::int64_t fallback,
                     std::int64_t min, std::int64_t max) {
  if (!req.has_param(name)) return fallback;
  return queryInteger(req.get_param_value(name), name, min, max);
}

}  // namespace

// All handlers are wrapped in guarded. Every route except the health probe starts with
// requireCaller, and each storage call is scoped to caller.userId.
void addAccountRoutes(httplib::Server& server, App& app) {
  // This route needs no token; it only reports the status and the server's current time.
  server.Get("/v1/health", guarded([](const auto&, auto& res) {
               sendJson(res, 200, Json{{"status", "ok"}, {"time", isoTime(nowMillis())}});
             }));

  server.Get("/v1/account", guarded([&app](const auto& req, auto& res) {
               Caller caller = requireCaller(app, req);
               auto a = app.storage->accountById(caller.userId);
               // A token that checks out but whose account is gone gets 401, not 404.
               if (!a) throw unauthorized();
               // kdfParams are stored as JSON text and parsed back here, so the client gets an
               // object rather than a string. The backup-code count is queried only when
               // two-factor is on; otherwise it is 0.
               sendJson(res, 200,
                        Json{{"id", a->id},
                             {"email", a->email},
                             {"encryptedKeyset", a->encryptedKeyset},
                             {"keysetFormat", a->keysetFormat},
                             {"kdfParams", jsonParse(a->kdfParamsJson)},
                             {"mfaEnabled", a->mfaEnabled},
                             {"backupCodesRemaining",
                              a->mfaEnabled ? app.storage->unusedBackupCodes(a->id) : 0},
                             {"createdAt", isoTime(a->createdAt)}});
             }));

  server.Get("/v1/devices", guarded([&app](const auto& req, auto& res) {
               Caller caller = requireCaller(app, req);
               Json list = Json::array();
               for (const auto& d : app.storage->listDevices(caller.userId)) {
                 Json j = deviceJson(d);
                 // Marks the device the request's own token belongs to.
                 j["current"] = d.id == caller.deviceId;
                 list.push_back(std::move(j));
               }
               sendJson(res, 200, Json{{"devices", list}});
             }));

  server.Patch(R"(/v1/devices/([^/]+))", guarded([&app](const auto& req, auto& res) {
                 Caller caller = requireCaller(app, req);
                 std::string id = pathParam(req, 0);
                 Json body = parseBodyObject(req.body);
                 // The 200-byte limit applies before trimming. A name of only spaces passes that
                 // check, trims to empty and is refused on the next line.
                 std::string name = text::trim(requireString(body, "name", 200));
                 if (name.empty()) throw badRequest("Field name is empty");
                 // The rename and its audit event go to storage together. An empty result (no such
                 // device for this user) becomes 404.
                 auto d = app.storage->renameDevice(
                     caller.userId, id, name,
                     auditEvent(caller.userId, "device_renamed", id, clientAddress(req), name));
                 if (!d) throw notFound("Device not found");
                 sendJson(res, 200, deviceJson(*d));
               }));

  server.Delete(R"(/v1/devices/([^/]+))", guarded([&app](const auto& req, auto& res) {
                  Caller caller = requireCaller(app, req);
                  std::string id = pathParam(req, 0);
                  auto d = app.storage->revokeDevice(
                      caller.userId, id, nowMillis(),
                      auditEvent(caller.userId, "device_revoked", id, clientAddress(req)));
                  if (!d) throw notFound("Device not found");
                  // revokedSelf is true when the caller revoked the device it is using now.
                  sendJson(
                      res, 200,
                      Json{{"revokedSelf", id == caller.deviceId}, {"device", deviceJson(*d)}});
                }));

  server.Get("/v1/audit", guarded([&app](const auto& req, auto& res) {
               Caller caller = requireCaller(app, req);
               // limit is 1..200 (default 50) and offset is 0..1000000000 (default 0). Both fit in
               // int, so the casts below lose nothing.
               auto limit = queryOr(req, "limit", 50, 1, 200);
               auto offset = queryOr(req, "offset", 0, 0, 1000000000);
               Json events = Json::array();
               for (const auto& e : app.storage->listAudit(caller.userId, static_cast<int>(limit),
                                                           static_cast<int>(offset)))
                 events.push_back(auditJson(e));
               // total counts all of the user's audit events, independent of limit and offset.
               sendJson(res, 200,
                        Json{{"events", events},
                             {"total", app.storage->countAudit(caller.userId)},
                             {"limit", limit},
                             {"offset", offset}});
             }));
}

}  // namespace brevane::server
