/*
 * Builds the shared parts of a successful sign-in, plus the helpers its handlers use for emails
 * and audit events. prepareSignIn puts a new device, a token set from app.tokens and a sign_in
 * audit event into one record for storage to write together. tokenAnswer turns the issued tokens
 * and the device into the client's JSON. requireEmail reads a body field, normalizes it and
 * applies a coarse shape check.
 */
#include "sign_in.h"

#include "api_failure.h"
#include "clock.h"
#include "json_fields.h"
#include "record_json.h"
#include "text/unicode.h"

namespace brevane::server {

PreparedSignIn prepareSignIn(App& app, const std::string& userId, const std::string& deviceName,
                             const std::string& platform, const std::string& address,
                             const std::string& how) {
  Millis now = nowMillis();
  PreparedSignIn out;
  Device& d = out.record.device;
  // Each sign-in gets a fresh 16-byte random id and so becomes its own device row, even for a
  // repeated device name.
  d.id = randomToken(16);
  d.userId = userId;
  d.name = deviceName;
  d.platform = platform;
  d.createdAt = now;
  d.lastSeenAt = now;
  out.tokens = app.tokens.issue(userId, d.id, now);
  // The stored token rows go into the record, while out.tokens keeps the issued values for the
  // answer.
  out.record.tokens = out.tokens.rows;
  out.record.audit = auditEvent(userId, "sign_in", d.id, address, how);
  return out;
}

Json tokenAnswer(App& app, const IssuedTokens& tokens, const Device& device) {
  return Json{{"accessToken", tokens.accessToken},
              {"refreshToken", tokens.refreshToken},
              {"tokenType", "Bearer"},
              {"expiresIn", app.tokens.expiresInSeconds()},
              {"device", deviceJson(device)}};
}

std::string normalizeEmail(const std::string& raw) {
  return text::toLowerCase(text::trim(raw));
}

std::string requireEmail(const Json& body, const char* field) {
  std::string email = normalizeEmail(requireString(body, field, 320));
  auto at = email.find('@');
  bool plausible = email.size() <= 254 && at != std::string::npos && at > 0 &&
                   at + 1 < email.size() && email.find('@', at + 1) == std::string::npos;
  // Bytes at or below space, and DEL, are rejected. Bytes from 0x80 up pass, so non-ASCII
  // addresses are kept.
  for (unsigned char c : email) plausible = plausible && c > 0x20 && c != 0x7f;
  if (!plausible) throw badRequest(std::string("Field ") + field + " must be an email address");
  return email;
}

AuditEvent auditEvent(const std::string& userId, const std::string& type,
                      const std::string& deviceId, const std::string& address,
                      const std::string& detail) {
  AuditEvent e;
  e.userId = userId;
  e.type = type;
  e.deviceId = deviceId;
  e.address = address;
  e.detail = detail;
  // This takes its own clock reading, so it may differ slightly from the time prepareSignIn gave
  // the device.
  e.at = nowMillis();
  return e;
}

}  // namespace brevane::server
