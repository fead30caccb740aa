#pragma once
// Tokens in the operating system's credential store (inside the desktop shell): the
// entries "accessToken", "refreshToken" and "accessExpiresAt", read, written and deleted
// concurrently.
#include <memory>

#include "api/token_storage.h"
#include "platform/secure_store.h"
#include "platform/shell_bridge.h"

namespace brevane::api {

class KeychainTokenStorage : public TokenStorage {
 public:
  explicit KeychainTokenStorage(std::shared_ptr<platform::SecureStore> store)
      : store_(std::move(store)) {}

  // Nothing unless both tokens are present and non-empty; a missing or empty expiry is 0.
  async::Task<std::optional<TokenSet>> getTokens() override;
  async::Task<void> setTokens(TokenSet tokens) override;
  // Deletes the three token entries only; remembered device entries stay.
  async::Task<void> clear() override;

 private:
  std::shared_ptr<platform::SecureStore> store_;
};

// The token storage of the interface, chosen once at start-up: the credential store inside
// the desktop shell, memory elsewhere.
std::shared_ptr<TokenStorage> makeTokenStorage(platform::ShellBridge& shell,
                                               std::shared_ptr<platform::SecureStore> store);

// Number(text) for the stored expiry as decimal text (blank is 0, Infinity allowed); NaN
// for anything else.
double parseJsNumber(std::string_view text);

}  // namespace brevane::api
