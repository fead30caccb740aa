#pragma once
// What every successful sign-in (register, login, two-factor verify) shares: a new device
// record, a fresh token pair and an audit event, and the answer the client stores.
#include <string>

#include "app.h"
#include "common/js_format.h"

namespace brevane::server {

struct PreparedSignIn {
  SignIn record;
  IssuedTokens tokens;
};

PreparedSignIn prepareSignIn(App& app, const std::string& userId, const std::string& deviceName,
                             const std::string& platform, const std::string& address,
                             const std::string& how);

// {accessToken, refreshToken, tokenType, expiresIn, device}
Json tokenAnswer(App& app, const IssuedTokens& tokens, const Device& device);

// The email as the client sends it: trimmed and lower-cased like JavaScript does.
std::string normalizeEmail(const std::string& raw);
// Reads and checks the `email` field of a body.
std::string requireEmail(const Json& body, const char* field = "email");

AuditEvent auditEvent(const std::string& userId, const std::string& type,
                      const std::string& deviceId, const std::string& address,
                      const std::string& detail = "");

}  // namespace brevane::server
