// One-time secrets: create, meta (never spends a view), view (spends exactly one).
#include "clock.h"
#include "http_support.h"
#include "json_fields.h"
#include "routes.h"
#include "sign_in.h"

namespace brevane::server {

namespace {

// A 100 KiB secret sealed and written in base64url is about 137 KB of JSON text.
constexpr std::size_t kMaxBlobBytes = 192 * 1024;
// The only lifetimes accepted, in seconds: 5 minutes, 1 hour, 1 day and 7 days.
constexpr std::int64_t kExpiryChoices[] = {300, 3600, 86400, 604800};

// 410 is used for a secret that exists but is used up or expired; 404 is used for an id with no
// secret.
ApiFailure gone() {
  return ApiFailure(410, "gone", "This secret is no longer available.");
}
ApiFailure unknownSend() {
  return notFound("No such secret");
}

}  // namespace

void addSendRoutes(httplib::Server& server, App& app) {
  server.Post(
      "/v1/sends", guarded([&app](const auto& req, auto& res) {
        Json body = parseBodyObject(req.body);
        // The blob is read first with no cap, so an oversized one gets 413. requireEnvelopeText
        // then checks its form under the same cap.
        auto blobField = optionalString(body, "blob", SIZE_MAX);
        if (blobField && blobField->size() > kMaxBlobBytes)
          throw ApiFailure(413, "too_large", "The secret is too large");
        std::string blob = requireEnvelopeText(body, "blob", kMaxBlobBytes);
        auto maxViews = requireInteger(body, "maxViews", 1, 10);
        // The range check applies first, then the value must equal one of kExpiryChoices; 7200,
        // for example, passes the range and still gets 400.
        auto expiresIn = requireInteger(body, "expiresInSeconds", 1, 604800);
        bool allowed = false;
        for (auto c : kExpiryChoices) allowed = allowed || c == expiresIn;
        if (!allowed)
          throw badRequest("Field expiresInSeconds must be one of 300, 3600, 86400, 604800");
        bool passphrase = optionalBoolean(body, "passphraseProtected").value_or(false);
        std::string notify;
        // An absent or null notifyEmail leaves notify empty; anything else must pass requireEmail.
        if (body.contains("notifyEmail") && !body["notifyEmail"].is_null())
          notify = requireEmail(body, "notifyEmail");

        Send s;
        s.id = randomToken(16);
        s.blob = blob;
        s.maxViews = static_cast<int>(maxViews);
        s.passphraseProtected = passphrase;
        s.notifyEmail = notify;
        // A stale token from a signed-in sender must not stop an anonymous send.
        if (auto caller =
                app.tokens.authenticate(req.get_header_value("Authorization"), nowMillis()))
          s.ownerUserId = caller->userId;
        s.createdAt = nowMillis();
        // Seconds become milliseconds: 3600 adds 3,600,000 to createdAt.
        s.expiresAt = s.createdAt + expiresIn * 1000;
        app.storage->createSend(s);
        sendJson(res, 201, Json{{"id", s.id}, {"expiresAt", isoTime(s.expiresAt)}});
      }));

  server.Get(R"(/v1/sends/([^/]+)/meta)", guarded([&app](const auto& req, auto& res) {
               auto s = app.storage->sendById(pathParam(req, 0));
               if (!s) throw unknownSend();
               // For example, maxViews 3 with viewsUsed 3 gives 0 and a 410, as does a passed
               // expiry. This route only reads, so consumed is always false here.
               int remaining = s->maxViews - s->viewsUsed;
               if (remaining <= 0 || nowMillis() >= s->expiresAt) throw gone();
               sendJson(res, 200,
                        Json{{"exists", true},
                             {"consumed", false},
                             {"viewsRemaining", remaining},
                             {"expiresAt", isoTime(s->expiresAt)},
                             {"passphraseProtected", s->passphraseProtected}});
             }));

  server.Post(R"(/v1/sends/([^/]+)/view)", guarded([&app](const auto& req, auto& res) {
                // The limit is keyed by request only, since no account is involved. The body is
                // parsed only to require a JSON object, and the result is discarded.
                limitRate(app, "send-view", req);
                parseBodyObject(req.body);
                // viewSend both checks and spends a view. NotFound becomes 404 and any other
                // result that is not Ok becomes 410.
                auto v = app.storage->viewSend(pathParam(req, 0), nowMillis());
                if (v.outcome == Outcome::NotFound) throw unknownSend();
                if (v.outcome != Outcome::Ok) throw gone();
                sendJson(res, 200, Json{{"blob", v.blob}, {"viewsRemaining", v.viewsRemaining}});
              }));
}

}  // namespace brevane::server
