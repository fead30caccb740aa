// Sign-up and sign-in: prelogin, register, login, two-factor verify, refresh, logout.
#include "clock.h"
#include "crypto/base64url.h"
#include "http_support.h"
#include "json_fields.h"
#include "mfa.h"
#include "routes.h"
#include "sign_in.h"
#include "text/unicode.h"

namespace brevane::server {

namespace {

// Handed to failMfaToken on every wrong code, as the failure cap for one pending two-factor
// sign-in.
constexpr int kMaxMfaFailures = 5;
// The values answered for emails with no account: 65536 KiB (64 MiB) of memory and 3 iterations.
constexpr std::int64_t kDefaultMemoryKib = 65536;
constexpr std::int64_t kDefaultIterations = 3;

// An absent or empty value gives fallback; size checks are left to optionalString with maxBytes.
std::string optionalText(const Json& body, const char* field, const char* fallback,
                         std::size_t maxBytes) {
  auto v = optionalString(body, field, maxBytes);
  return v && !v->empty() ? *v : fallback;
}

// The wire KDF parameters, checked and rewritten in their canonical key order. Parameters
// below the client's safe floor are refused: an account made with them could never sign in.
Json requireWireKdf(const Json& body) {
  // Bounds: memory 19456 KiB up to 4 GiB (4×1024×1024 KiB), iterations 2..1000, parallelism
  // exactly 1, salt text at most 64 characters.
  const Json& kdf = requireObject(body, "kdfParams");
  std::string algorithm = requireString(kdf, "algorithm", 32);
  if (algorithm != "argon2id") throw badRequest("kdfParams.algorithm must be \"argon2id\"");
  std::int64_t memory = requireInteger(kdf, "memory", 19456, 4LL * 1024 * 1024);
  std::int64_t iterations = requireInteger(kdf, "iterations", 2, 1000);
  std::int64_t parallelism = requireInteger(kdf, "parallelism", 1, 1);
  std::string salt = requireString(kdf, "salt", 64);
  // The salt must decode as padded standard Base64 into at most 32 bytes and come out at exactly
  // 16 bytes. A 24-character padded string passes; anything that decodes to another length is
  // refused.
  unsigned char raw[32];
  std::size_t rawLen = 0;
  if (sodium_base642bin(raw, sizeof raw, salt.data(), salt.size(), nullptr, &rawLen, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      rawLen != 16)
    throw badRequest("kdfParams.salt must be 16 bytes in standard Base64");
  // The object is rebuilt from the checked values, so any extra keys the client put in kdfParams
  // are dropped before storage.
  return Json{{"algorithm", algorithm},
              {"memory", memory},
              {"iterations", iterations},
              {"parallelism", parallelism},
              {"salt", salt}};
}

// Any exception from the strict base64url decode becomes a 400. Even text that decodes cleanly is
// refused unless it yields exactly 32 bytes.
Bytes requireAuthKey(const Json& body) {
  std::string text = requireString(body, "authKey", 128);
  Bytes key;
  try {
    key = crypto::fromBase64UrlStrict(text);
  } catch (const std::exception&) {
    throw badRequest("Field authKey must be base64url");
  }
  if (key.size() != 32) throw badRequest("Field authKey must be 32 bytes");
  return key;
}

// Stand-in parameters for an email without an account: stable for that email (a salt keyed
// by the server secret) and shaped like the ones clients create.
Json standInKdf(App& app, const std::string& email) {
  // The keyed hash of the email is cut to 16 bytes, the salt length requireWireKdf demands of
  // clients. The same email under the same server secret gets the same salt on every call.
  Bytes salt = app.secret.keyedHash("prelogin-salt", email);
  salt.resize(16);
  return Json{{"algorithm", "argon2id"},
              {"memory", kDefaultMemoryKib},
              {"iterations", kDefaultIterations},
              {"parallelism", 1},
              {"salt", crypto::toBase64(salt)}};
}

}  // namespace

void addAuthRoutes(httplib::Server& server, App& app) {
  // Known emails get their stored parameters, unknown ones get derived ones. Both answers have the
  // same shape and status 200.
  server.Post("/v1/auth/prelogin", guarded([&app](const auto& req, auto& res) {
                Json body = parseBodyObject(req.body);
                std::string email = requireEmail(body);
                // Rate limiting happens after the email is validated, so the limit can be keyed by
                // it, and before any storage lookup.
                limitRate(app, "prelogin", req, email);
                auto account = app.storage->accountByEmail(email);
                Json kdf = account ? jsonParse(account->kdfParamsJson) : standInKdf(app, email);
                sendJson(res, 200, Json{{"kdfParams", kdf}});
              }));

  server.Post("/v1/auth/register", guarded([&app](const auto& req, auto& res) {
                Json body = parseBodyObject(req.body);
                std::string email = requireEmail(body);
                limitRate(app, "register", req, email);
                // Every field is validated before anything is built. A bad keysetFormat (only 1 is
                // allowed) or KDF field fails the request with nothing written.
                Json kdf = requireWireKdf(body);
                Bytes authKey = requireAuthKey(body);
                std::string keyset = requireEnvelopeText(body, "encryptedKeyset", 64 * 1024);
                std::int64_t format = requireInteger(body, "keysetFormat", 1, 1);
                std::string deviceName = optionalText(body, "deviceName", "Unknown device", 200);
                std::string platform = optionalText(body, "platform", "web", 50);

                Account a;
                a.id = randomToken(16);
                a.email = email;
                a.kdfParamsJson = jsonStringify(kdf);
                // Only a keyed hash of the auth key is stored. Login recomputes it with the same
                // "auth-key" label and compares the two.
                a.authKeyHash = app.secret.keyedHash("auth-key", authKey.data(), authKey.size());
                a.encryptedKeyset = keyset;
                a.keysetFormat = static_cast<int>(format);
                a.createdAt = nowMillis();
                // The sign-in record is prepared before registering because registerAccount stores
                // the account and the sign-in together. A false result is answered with 409, and
                // the prepared tokens are never sent.
                auto signIn =
                    prepareSignIn(app, a.id, deviceName, platform, clientAddress(req), "register");
                if (!app.storage->registerAccount(a, signIn.record))
                  throw ApiFailure(409, "email_taken", "An account with this email already exists");
                sendJson(res, 201, tokenAnswer(app, signIn.tokens, signIn.record.device));
              }));

  server.Post(
      "/v1/auth/login", guarded([&app](const auto& req, auto& res) {
        Json body = parseBodyObject(req.body);
        std::string email = requireEmail(body);
        // The rate check comes before the auth key is parsed or compared, so malformed and wrong
        // attempts count alike.
        limitRate(app, "login", req, email);
        Bytes authKey = requireAuthKey(body);
        std::string deviceName = optionalText(body, "deviceName", "Unknown device", 200);
        std::string platform = optionalText(body, "platform", "web", 50);

        auto account = app.storage->accountByEmail(email);
        // Hash even for unknown emails so that timing does not tell them apart.
        Bytes presented = app.secret.keyedHash("auth-key", authKey.data(), authKey.size());
        // An unknown email and a wrong key get the same 401 message. Only an existing account gets
        // a sign_in_failed audit entry.
        if (!account || !constantTimeEqual(presented, account->authKeyHash)) {
          if (account)
            app.storage->addAudit(auditEvent(account->id, "sign_in_failed", "", clientAddress(req),
                                             "wrong authentication key"));
          throw unauthorized("Invalid email or authentication key");
        }
        // No session tokens are issued here. The short-lived MFA token keeps the requested device
        // name and platform until /v1/auth/mfa/verify redeems it.
        if (account->mfaEnabled) {
          std::string mfa = app.tokens.issueMfa(account->id, deviceName, platform, nowMillis());
          sendJson(res, 200,
                   Json{{"mfaRequired", true},
                        {"mfaToken", mfa},
                        {"expiresIn", app.config.mfaTokenSeconds}});
          return;
        }
        auto signIn =
            prepareSignIn(app, account->id, deviceName, platform, clientAddress(req), "login");
        // The device and tokens are persisted before the tokens are answered.
        app.storage->recordSignIn(signIn.record);
        sendJson(res, 200, tokenAnswer(app, signIn.tokens, signIn.record.device));
      }));

  server.Post("/v1/auth/mfa/verify", guarded([&app](const auto& req, auto& res) {
                Json body = parseBodyObject(req.body);
                std::string mfaToken = requireString(body, "mfaToken", 128);
                // Trimmed, so spaces pasted around the code do not make it wrong.
                std::string code = text::trim(requireString(body, "code", 64));
                // The first limit is keyed by request only, before the token is looked up. The
                // second, once the account is known, is keyed by its email, so guesses spread over
                // several pending tokens for one account share a limit.
                limitRate(app, "mfa-verify", req);
                Millis now = nowMillis();
                auto pending = app.tokens.mfaToken(mfaToken, now);
                if (!pending) throw unauthorized("The sign-in has expired. Sign in again.");
                auto account = app.storage->accountById(pending->userId);
                if (!account) throw unauthorized("The sign-in has expired. Sign in again.");
                limitRate(app, "mfa-verify-account", req, account->email);
                // CodeCheck::Backup means a backup code matched; any other result except Wrong is
                // the TOTP path.
                auto check = checkSecondFactor(*app.storage, app.secret, *account, code, now);
                if (check == CodeCheck::Wrong) {
                  // The failure is counted on the pending token and audited before the 401.
                  app.storage->failMfaToken(pending->hash, kMaxMfaFailures);
                  app.storage->addAudit(auditEvent(account->id, "sign_in_failed", "",
                                                   clientAddress(req), "wrong two-factor code"));
                  throw unauthorized("Invalid two-factor code");
                }
                auto signIn =
                    prepareSignIn(app, account->id, pending->pendingDeviceName,
                                  pending->pendingPlatform, clientAddress(req),
                                  check == CodeCheck::Backup ? "login with backup code"
                                                             : "login with two-factor code");
                // The pending token and the new sign-in are handed to storage in one call. A false
                // result is answered like an expired sign-in.
                if (!app.storage->completeMfaSignIn(pending->hash, signIn.record))
                  throw unauthorized("The sign-in has expired. Sign in again.");
                sendJson(res, 200, tokenAnswer(app, signIn.tokens, signIn.record.device));
              }));

  server.Post("/v1/auth/refresh", guarded([&app](const auto& req, auto& res) {
                Json body = parseBodyObject(req.body);
                std::string refresh = requireString(body, "refreshToken", 128);
                Millis now = nowMillis();
                // The old token's user and device carry over to the new tokens. The new rows are
                // stored by rotateRefreshToken in exchange for the old hash, and a false result is
                // answered as an invalid token.
                auto old = app.tokens.refreshToken(refresh, now);
                if (!old) throw unauthorized("Invalid or expired refresh token");
                auto fresh = app.tokens.issue(old->userId, old->deviceId, now);
                if (!app.storage->rotateRefreshToken(old->hash, fresh.rows))
                  throw unauthorized("Invalid or expired refresh token");
                // The device is found by scanning the user's device list after rotation. If it is
                // not in that list, the answer is 401.
                std::optional<Device> device;
                for (auto& d : app.storage->listDevices(old->userId))
                  if (d.id == old->deviceId) device = d;
                if (!device) throw unauthorized("Invalid or expired refresh token");
                sendJson(res, 200, tokenAnswer(app, fresh, *device));
              }));

  server.Post("/v1/auth/logout", guarded([&app](const auto& req, auto& res) {
                Caller caller = requireCaller(app, req);
                app.storage->revokeDevice(
                    caller.userId, caller.deviceId, nowMillis(),
                    auditEvent(caller.userId, "sign_out", caller.deviceId, clientAddress(req)));
                // The caller's own device is revoked with a sign_out event; revokeDevice's result
                // is not checked, and the answer has no body.
                res.status = 204;
              }));
}

}  // namespace brevane::server
