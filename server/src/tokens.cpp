/*
 * Issues and checks bearer tokens. Each token string comes from randomToken with 32 bytes and goes
 * to the client, while storage holds only a keyed hash of it, so every lookup hashes the presented
 * string first. issue builds an access/refresh pair for the caller to store, and issueMfa stores
 * its own token. authenticate, mfaToken and refreshToken accept a token only of the matching kind
 * and only before its hard expiry.
 */
#include "tokens.h"

namespace brevane::server {

namespace {
constexpr std::size_t kTokenBytes = 32;
// Marking a token used costs a write; within a second the extension would be invisible.
constexpr Millis kTouchGranularity = 1000;
}  // namespace

Bytes TokenService::hash(const std::string& token) const {
  return secret_.keyedHash("token", token);
}

IssuedTokens TokenService::issue(const std::string& userId, const std::string& deviceId,
                                 Millis now) const {
  IssuedTokens out;
  out.accessToken = randomToken(kTokenBytes);
  out.refreshToken = randomToken(kTokenBytes);
  Token access;
  access.hash = hash(out.accessToken);
  access.kind = TokenKind::Access;
  access.userId = userId;
  access.deviceId = deviceId;
  access.issuedAt = now;
  access.lastUsedAt = now;
  access.expiresAt = now + config_.accessMaxSeconds * 1000;
  // The refresh row copies user, device and times from the access row, then changes only its hash,
  // kind and expiry.
  Token refresh = access;
  refresh.hash = hash(out.refreshToken);
  refresh.kind = TokenKind::Refresh;
  refresh.expiresAt = now + config_.refreshSeconds * 1000;
  // Nothing is stored here; the caller writes these rows, for instance through a SignIn or
  // rotateRefreshToken.
  out.rows = {access, refresh};
  return out;
}

std::string TokenService::issueMfa(const std::string& userId, const std::string& deviceName,
                                   const std::string& platform, Millis now) const {
  std::string token = randomToken(kTokenBytes);
  Token t;
  t.hash = hash(token);
  t.kind = TokenKind::Mfa;
  t.userId = userId;
  t.issuedAt = now;
  t.lastUsedAt = now;
  t.expiresAt = now + config_.mfaTokenSeconds * 1000;
  t.pendingDeviceName = deviceName;
  t.pendingPlatform = platform;
  storage_.addToken(t);
  return token;
}

std::optional<Caller> TokenService::authenticate(const std::string& authorization,
                                                 Millis now) const {
  static const std::string prefix = "Bearer ";
  // Requires at least one character after "Bearer ".
  if (authorization.size() <= prefix.size() || authorization.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  std::string token = authorization.substr(prefix.size());
  // Oversized strings are refused before any hashing or lookup.
  if (token.size() > 128) return std::nullopt;
  auto t = storage_.tokenByHash(hash(token));
  if (!t || t->kind != TokenKind::Access) return std::nullopt;
  // Two limits apply: a hard expiry and an idle window. With an idle window of 900 s and a last
  // use at 10:00:00, the token fails from 10:15:00.
  if (now >= t->expiresAt || now >= t->lastUsedAt + config_.accessIdleSeconds * 1000)
    return std::nullopt;
  // A write happens only after at least 1000 ms: with lastUsedAt 5000 and now 5800, nothing is
  // written, so the idle window may run from up to a second earlier.
  if (now - t->lastUsedAt >= kTouchGranularity) storage_.touchToken(t->hash, t->deviceId, now);
  return Caller{t->userId, t->deviceId};
}

std::optional<Token> TokenService::mfaToken(const std::string& token, Millis now) const {
  auto t = storage_.tokenByHash(hash(token));
  if (!t || t->kind != TokenKind::Mfa || now >= t->expiresAt) return std::nullopt;
  return t;
}

std::optional<Token> TokenService::refreshToken(const std::string& token, Millis now) const {
  auto t = storage_.tokenByHash(hash(token));
  if (!t || t->kind != TokenKind::Refresh || now >= t->expiresAt) return std::nullopt;
  return t;
}

}  // namespace brevane::server
