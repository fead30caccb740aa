// Two-factor changes of a signed-in account: setup, enable, disable, new backup codes.
#include "clock.h"
#include "http_support.h"
#include "json_fields.h"
#include "mfa.h"
#include "qr_image.h"
#include "routes.h"
#include "sign_in.h"
#include "text/unicode.h"
#include "totp_check.h"

namespace brevane::server {

namespace {

// Returns a copy of the caller's account; a missing account becomes 401.
Account requireAccount(App& app, const Caller& caller) {
  auto account = app.storage->accountById(caller.userId);
  if (!account) throw unauthorized();
  return *account;
}

// Guessing codes with a stolen session is slowed like guessing at sign-in.
void limitCodeTries(App& app, const httplib::Request& req, const Caller& caller) {
  // The key is "user:" plus the account id, so the limit follows the account across all its
  // devices and tokens.
  limitRate(app, "mfa-change", req, "user:" + caller.userId);
}

// Parses the body itself, so routes that call this never parse the body again.
std::string requireCode(const httplib::Request& req) {
  return text::trim(requireString(parseBodyObject(req.body), "code", 64));
}

// Answered as 400 invalid_code, unlike the 401s of the sign-in routes.
ApiFailure wrongCode() {
  return ApiFailure(400, "invalid_code", "Invalid two-factor code");
}

// Disable and regeneration: two-factor must be on and the code (or a backup code) valid.
Account requireValidSecondFactor(App& app, const httplib::Request& req, const Caller& caller) {
  // The rate hit is counted before the body is parsed or the account read, so malformed attempts
  // use up tries too.
  limitCodeTries(app, req, caller);
  std::string code = requireCode(req);
  Account account = requireAccount(app, caller);
  if (!account.mfaEnabled)
    throw ApiFailure(409, "mfa_not_enabled", "Two-factor authentication is off");
  // Any result other than Wrong is accepted, so a backup code works here as well as a TOTP code.
  if (checkSecondFactor(*app.storage, app.secret, account, code, nowMillis()) == CodeCheck::Wrong)
    throw wrongCode();
  return account;
}

// Only these keyed hashes are stored; the plain codes leave the server only in the route's answer.
std::vector<Bytes> hashesOf(App& app, const std::vector<std::string>& codes) {
  std::vector<Bytes> out;
  for (const auto& c : codes) out.push_back(backupCodeHash(app.secret, c));
  return out;
}

}  // namespace

void addMfaRoutes(httplib::Server& server, App& app) {
  server.Post("/v1/mfa/setup", guarded([&app](const auto& req, auto& res) {
                Caller caller = requireCaller(app, req);
                Account account = requireAccount(app, caller);
                if (account.mfaEnabled)
                  throw ApiFailure(409, "mfa_enabled", "Two-factor authentication is already on");
                // Each call makes a new secret and stores it as pending. mfaEnabled stays
                // unchanged until /v1/mfa/enable checks a code against this secret.
                std::string secret = newTotpSecret();
                app.storage->setPendingMfaSecret(account.id, secret);
                sendJson(res, 200,
                         Json{{"secret", secret},
                              {"otpauthUri", otpauthUri(secret, account.email)},
                              {"qrDataUri", qrDataUri(otpauthUri(secret, account.email))}});
              }));

  server.Post("/v1/mfa/enable", guarded([&app](const auto& req, auto& res) {
                Caller caller = requireCaller(app, req);
                limitCodeTries(app, req, caller);
                std::string code = requireCode(req);
                Account account = requireAccount(app, caller);
                if (account.mfaEnabled)
                  throw ApiFailure(409, "mfa_enabled", "Two-factor authentication is already on");
                // 409 unless /v1/mfa/setup stored a pending secret first.
                if (account.mfaPendingSecret.empty())
                  throw ApiFailure(409, "mfa_not_set_up", "Start two-factor setup first");
                // The TOTP step that matched is handed to enableMfa together with the secret, the
                // backup code hashes and the audit event.
                auto step = matchTotpStep(account.mfaPendingSecret, code, nowMillis());
                if (!step) throw wrongCode();
                auto codes = newBackupCodes();
                app.storage->enableMfa(
                    account.id, account.mfaPendingSecret, *step, hashesOf(app, codes),
                    auditEvent(account.id, "mfa_enabled", caller.deviceId, clientAddress(req)));
                // This response is the only place the plain backup codes appear.
                sendJson(res, 200, Json{{"enabled", true}, {"backupCodes", codes}});
              }));

  server.Post("/v1/mfa/disable", guarded([&app](const auto& req, auto& res) {
                Caller caller = requireCaller(app, req);
                Account account = requireValidSecondFactor(app, req, caller);
                app.storage->disableMfa(
                    account.id,
                    auditEvent(account.id, "mfa_disabled", caller.deviceId, clientAddress(req)));
                sendJson(res, 200, Json{{"enabled", false}});
              }));

  server.Post("/v1/mfa/backup-codes/regenerate", guarded([&app](const auto& req, auto& res) {
                Caller caller = requireCaller(app, req);
                Account account = requireValidSecondFactor(app, req, caller);
                // Storage replaces the codes and records the audit event in one call; the new
                // plain codes are answered once.
                auto codes = newBackupCodes();
                app.storage->replaceBackupCodes(account.id, hashesOf(app, codes),
                                                auditEvent(account.id, "backup_codes_regenerated",
                                                           caller.deviceId, clientAddress(req)));
                sendJson(res, 200, Json{{"backupCodes", codes}});
              }));
}

}  // namespace brevane::server
