#pragma once
// The typed gateway to the vault API: one operation per endpoint, paths under the API
// prefix, the tokens of every sign-in step kept in the token storage, list answers
// unwrapped. Answers are the server's JSON records as received.
#include <memory>
#include <optional>
#include <string>

#include "api/http_client.h"
#include "api/request_bodies.h"
#include "api/token_storage.h"
#include "async/task.h"
#include "common/js_format.h"
#include "platform/clock.h"

namespace brevane::api {

struct VaultApiClientOptions {
  std::string baseUrl;
  std::shared_ptr<TokenStorage> storage;
  std::shared_ptr<platform::HttpTransport> fetch;
  std::string apiPrefix = "/v1";  // trailing "/" removed
  // Gives "now" for token expiry times; without it the system clock.
  std::shared_ptr<platform::Clock> clock;
};

class VaultApiClient {
 public:
  using Answer = HttpClient::Answer;

  explicit VaultApiClient(VaultApiClientOptions options);

  async::Task<Answer> prelogin(std::string email);
  async::Task<Json> registerAccount(RegisterBody body);  // `register`
  // Raises MfaRequiredError, storing nothing, when the account needs a second factor.
  async::Task<Json> login(LoginBody body);
  async::Task<Json> mfaVerify(MfaVerifyBody body);
  // Raises "No refresh token available" when neither argument nor storage has one.
  async::Task<Json> refresh(std::optional<std::string> refreshToken = std::nullopt);
  // Clears the token storage whether or not the server call succeeded, then raises its
  // failure if there was one.
  async::Task<void> logout();

  async::Task<Answer> mfaSetup();
  async::Task<Answer> mfaEnable(std::string code);
  async::Task<Answer> mfaDisable(std::string code);
  async::Task<Answer> mfaRegenerateBackupCodes(std::string code);

  async::Task<Answer> account();
  async::Task<Answer> listDevices();
  async::Task<Answer> renameDevice(std::string id, std::string name);
  async::Task<Answer> revokeDevice(std::string id);
  async::Task<Answer> audit(double limit = 50, double offset = 0);

  async::Task<Answer> listVaults(bool includeDeleted = false);
  async::Task<Answer> createVault(CreateVaultBody body);
  async::Task<Answer> updateVault(std::string id, UpdateVaultBody body);
  async::Task<Answer> deleteVault(std::string id);

  async::Task<Answer> listItems(std::optional<std::string> vaultId = std::nullopt,
                                bool includeDeleted = false);
  async::Task<Answer> getItem(std::string id);
  async::Task<Answer> createItem(CreateItemBody body);
  async::Task<Answer> updateItem(std::string id, UpdateItemBody body, Json expectedVersion);
  async::Task<Answer> deleteItem(std::string id);
  async::Task<Answer> restoreItem(std::string id);
  async::Task<Answer> sync(double since = 0);
  async::Task<Answer> health();

  HttpClient& http() { return http_; }

 private:
  std::string path(std::string_view tail) const;
  std::string itemsPath(const std::optional<std::string>& vaultId, bool includeDeleted) const;
  // Keeps the answer's tokens, then gives the answer back.
  async::Task<Json> storeTokens(Answer answer);
  double nowMs() const;

  HttpClient http_;
  std::shared_ptr<TokenStorage> storage_;
  std::shared_ptr<platform::Clock> clock_;
  std::string apiPrefix_;
};

}  // namespace brevane::api
