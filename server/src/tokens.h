#pragma once
// Bearer tokens: random, handed out once, stored only as keyed hashes. An access token ends
// after an idle hour (each use extends it) and at most a day after issue; a refresh token
// lasts thirty days and is replaced on every use.
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "server_secret.h"
#include "storage.h"

namespace brevane::server {

struct IssuedTokens {
  std::string accessToken;
  std::string refreshToken;
  std::vector<Token> rows;
};

struct Caller {
  std::string userId;
  std::string deviceId;
};

class TokenService {
 public:
  TokenService(const Config& config, const ServerSecret& secret, Storage& storage)
      : config_(config), secret_(secret), storage_(storage) {}

  Bytes hash(const std::string& token) const;
  IssuedTokens issue(const std::string& userId, const std::string& deviceId, Millis now) const;
  // A short-lived token standing for a sign-in that still needs its second factor.
  std::string issueMfa(const std::string& userId, const std::string& deviceName,
                       const std::string& platform, Millis now) const;
  // The caller behind an `Authorization: Bearer` header value, or nothing.
  std::optional<Caller> authenticate(const std::string& authorization, Millis now) const;
  // An MFA token that is still valid.
  std::optional<Token> mfaToken(const std::string& token, Millis now) const;
  // A refresh token that is still valid.
  std::optional<Token> refreshToken(const std::string& token, Millis now) const;
  std::int64_t expiresInSeconds() const { return config_.accessIdleSeconds; }

 private:
  const Config& config_;
  const ServerSecret& secret_;
  Storage& storage_;
};

}  // namespace brevane::server
