#pragma once
// Everything a request handler can reach: settings, storage, the server secret, rate limits
// and tokens. Built once at start-up; handlers share it across worker threads.
#include <memory>

#include "config.h"
#include "rate_limit.h"
#include "server_secret.h"
#include "storage.h"
#include "tokens.h"

namespace brevane::server {

struct App {
  App(Config c, ServerSecret s, std::unique_ptr<Storage> st)
      : config(std::move(c)),
        secret(std::move(s)),
        storage(std::move(st)),
        limiter(config.rateLimitPerMinute),
        tokens(config, secret, *storage) {}

  Config config;
  ServerSecret secret;
  std::unique_ptr<Storage> storage;
  RateLimiter limiter;
  TokenService tokens;
};

}  // namespace brevane::server
