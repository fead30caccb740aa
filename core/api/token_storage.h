#pragma once
// Where the API client keeps the server's tokens.
#include <optional>
#include <string>

#include "async/task.h"

namespace brevane::api {

struct TokenSet {
  std::string accessToken;
  std::string refreshToken;
  double accessExpiresAt = 0;  // milliseconds since 1970-01-01 UTC

  bool operator==(const TokenSet&) const = default;
};

class TokenStorage {
 public:
  virtual ~TokenStorage() = default;
  virtual async::Task<std::optional<TokenSet>> getTokens() = 0;
  virtual async::Task<void> setTokens(TokenSet tokens) = 0;
  virtual async::Task<void> clear() = 0;
};

// Tokens in memory only (the interface outside the desktop shell): nothing survives a
// restart.
class MemoryTokenStorage : public TokenStorage {
 public:
  async::Task<std::optional<TokenSet>> getTokens() override { co_return tokens_; }
  async::Task<void> setTokens(TokenSet tokens) override {
    tokens_ = std::move(tokens);
    co_return;
  }
  async::Task<void> clear() override {
    tokens_.reset();
    co_return;
  }

 private:
  std::optional<TokenSet> tokens_;
};

}  // namespace brevane::api
