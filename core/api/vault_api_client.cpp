/*
 * Implements VaultApiClient's endpoints as thin wrappers over HttpClient. Each endpoint appends an
 * encoded tail to the slash-stripped API prefix, picks the verb, JSON body and RequestOptions, and
 * returns the parsed answer. Sign-in steps pass their answer through storeTokens, which turns
 * expiresIn seconds into an absolute millisecond expiry from the injected clock or system time. It
 * then writes the tokens to the storage the HttpClient is also built with. List endpoints unwrap
 * one named field. A null storage disables both token writing and refresh's stored-token lookup.
 */
#include "api/vault_api_client.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "api/api_error.h"
#include "common/error.h"
#include "text/url.h"

namespace brevane::api {

namespace {

// Used for sign-in steps and health, which send no Authorization header.
RequestOptions noAuth() {
  RequestOptions options;
  options.auth = false;
  return options;
}

// Returns an empty string for an absent or non-string field, so a partial answer still builds a
// TokenSet rather than throwing.
std::string textOrEmpty(const Json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A list answer's list, or nothing when the field is missing.
HttpClient::Answer listField(const HttpClient::Answer& answer, const char* key) {
  // An absent or non-object answer, such as a 204, gives no value; a present field is returned as
  // is, whatever its JSON type.
  if (!answer || !answer->is_object()) return std::nullopt;
  auto found = answer->find(key);
  if (found == answer->end()) return std::nullopt;
  return *found;
}

}  // namespace

// An empty vaultId counts as absent, and "&" joins the two parts only when both appear: vaultId "v
// 1&x*~" with includeDeleted gives "vaultId=v+1%26x*%7E&includeDeleted=true".
std::string VaultApiClient::itemsPath(const std::optional<std::string>& vaultId,
                                      bool includeDeleted) const {
  std::string query;
  if (vaultId && !vaultId->empty()) query = "vaultId=" + text::formEncode(*vaultId);
  if (includeDeleted) {
    if (!query.empty()) query += "&";
    query += "includeDeleted=true";
  }
  return path(query.empty() ? "/items" : "/items?" + query);
}

VaultApiClient::VaultApiClient(VaultApiClientOptions options)
    : http_(HttpClientOptions{options.baseUrl, options.storage, options.fetch}),
      storage_(std::move(options.storage)),
      clock_(std::move(options.clock)),
      apiPrefix_(stripTrailingSlashes(std::move(options.apiPrefix))) {}

// Plain concatenation, so every tail must begin with "/".
std::string VaultApiClient::path(std::string_view tail) const {
  return apiPrefix_ + std::string(tail);
}

// An injected clock, such as the tests' fake EventLoop, makes expiries deterministic; otherwise
// system time is floored to whole milliseconds.
double VaultApiClient::nowMs() const {
  if (clock_) return clock_->nowMs();
  using namespace std::chrono;
  return std::floor(duration<double, std::milli>(system_clock::now().time_since_epoch()).count());
}

// An absent answer becomes null Json and is returned without storing anything. A missing expiresIn
// makes the expiry equal to now, and expiresIn 900 at 1'700'000'000'000 gives 1'700'000'900'000.
// The store write is awaited first, so the tokens are already saved when the caller gets the
// answer.
async::Task<Json> VaultApiClient::storeTokens(Answer answer) {
  Json result = answer ? std::move(*answer) : Json();
  if (storage_ && result.is_object()) {
    double expiresIn = 0;
    auto found = result.find("expiresIn");
    if (found != result.end() && found->is_number()) expiresIn = found->get<double>();
    TokenSet tokens{textOrEmpty(result, "accessToken"), textOrEmpty(result, "refreshToken"),
                    nowMs() + 1000 * expiresIn};
    co_await storage_->setTokens(std::move(tokens));
  }
  co_return result;
}

async::Task<HttpClient::Answer> VaultApiClient::prelogin(std::string email) {
  co_return co_await http_.post(path("/auth/prelogin"), preloginJson(email), noAuth());
}

async::Task<Json> VaultApiClient::registerAccount(RegisterBody body) {
  Answer answer = co_await http_.post(path("/auth/register"), toJson(body), noAuth());
  co_return co_await storeTokens(std::move(answer));
}

// The mfaToken check runs before storeTokens, so an MFA challenge stores nothing; a null or
// non-string mfaToken falls through to normal storing.
async::Task<Json> VaultApiClient::login(LoginBody body) {
  Answer answer = co_await http_.post(path("/auth/login"), toJson(body), noAuth());
  if (answer && answer->is_object()) {
    auto mfaToken = answer->find("mfaToken");
    if (mfaToken != answer->end() && mfaToken->is_string())
      throw MfaRequiredError(mfaToken->get<std::string>());
  }
  co_return co_await storeTokens(std::move(answer));
}

async::Task<Json> VaultApiClient::mfaVerify(MfaVerifyBody body) {
  Answer answer = co_await http_.post(path("/auth/mfa/verify"), toJson(body), noAuth());
  co_return co_await storeTokens(std::move(answer));
}

// An explicit token takes precedence over the stored one, and an empty token counts as none, so
// the throw happens before any request.
async::Task<Json> VaultApiClient::refresh(std::optional<std::string> refreshToken) {
  std::optional<std::string> token = std::move(refreshToken);
  if (!token && storage_) {
    std::optional<TokenSet> stored = co_await storage_->getTokens();
    if (stored) token = stored->refreshToken;
  }
  if (!token || token->empty()) throw Error("No refresh token available");
  Answer answer =
      co_await http_.post(path("/auth/refresh"), singleField("refreshToken", *token), noAuth());
  co_return co_await storeTokens(std::move(answer));
}

// The request failure is captured so that storage is cleared even when the server errors; the
// original exception is then rethrown.
async::Task<void> VaultApiClient::logout() {
  std::exception_ptr failure;
  try {
    co_await http_.post(path("/auth/logout"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (storage_) co_await storage_->clear();
  if (failure) std::rethrow_exception(failure);
}

async::Task<HttpClient::Answer> VaultApiClient::mfaSetup() {
  co_return co_await http_.post(path("/mfa/setup"));
}

async::Task<HttpClient::Answer> VaultApiClient::mfaEnable(std::string code) {
  co_return co_await http_.post(path("/mfa/enable"), singleField("code", code));
}

async::Task<HttpClient::Answer> VaultApiClient::mfaDisable(std::string code) {
  co_return co_await http_.post(path("/mfa/disable"), singleField("code", code));
}

async::Task<HttpClient::Answer> VaultApiClient::mfaRegenerateBackupCodes(std::string code) {
  co_return co_await http_.post(path("/mfa/backup-codes/regenerate"), singleField("code", code));
}

async::Task<HttpClient::Answer> VaultApiClient::account() {
  co_return co_await http_.get(path("/account"));
}

async::Task<HttpClient::Answer> VaultApiClient::listDevices() {
  Answer answer = co_await http_.get(path("/devices"));
  co_return listField(answer, "devices");
}

async::Task<HttpClient::Answer> VaultApiClient::renameDevice(std::string id, std::string name) {
  co_return co_await http_.patch(path("/devices/" + text::encodeURIComponent(id)),
                                 singleField("name", name));
}

async::Task<HttpClient::Answer> VaultApiClient::revokeDevice(std::string id) {
  co_return co_await http_.del(path("/devices/" + text::encodeURIComponent(id)));
}

// jsNumberToString writes whole doubles without a fraction, so the defaults give
// "limit=50&offset=0".
async::Task<HttpClient::Answer> VaultApiClient::audit(double limit, double offset) {
  std::string target =
      path("/audit?limit=" + jsNumberToString(limit) + "&offset=" + jsNumberToString(offset));
  co_return co_await http_.get(std::move(target));
}

async::Task<HttpClient::Answer> VaultApiClient::listVaults(bool includeDeleted) {
  std::string target = path(includeDeleted ? "/vaults?includeDeleted=true" : "/vaults");
  Answer answer = co_await http_.get(std::move(target));
  co_return listField(answer, "vaults");
}

async::Task<HttpClient::Answer> VaultApiClient::createVault(CreateVaultBody body) {
  co_return co_await http_.post(path("/vaults"), toJson(body));
}

async::Task<HttpClient::Answer> VaultApiClient::updateVault(std::string id, UpdateVaultBody body) {
  co_return co_await http_.patch(path("/vaults/" + text::encodeURIComponent(id)), toJson(body));
}

async::Task<HttpClient::Answer> VaultApiClient::deleteVault(std::string id) {
  co_return co_await http_.del(path("/vaults/" + text::encodeURIComponent(id)));
}

async::Task<HttpClient::Answer> VaultApiClient::listItems(std::optional<std::string> vaultId,
                                                          bool includeDeleted) {
  // Paths are built before any co_await: g++ 12 mishandles conditional temporaries that
  // live across a suspension.
  std::string target = itemsPath(vaultId, includeDeleted);
  Answer answer = co_await http_.get(std::move(target));
  co_return listField(answer, "items");
}

async::Task<HttpClient::Answer> VaultApiClient::getItem(std::string id) {
  co_return co_await http_.get(path("/items/" + text::encodeURIComponent(id)));
}

async::Task<HttpClient::Answer> VaultApiClient::createItem(CreateItemBody body) {
  co_return co_await http_.post(path("/items"), toJson(body));
}

// The expected version travels only in the If-Match header; Json(8) is sent as "8".
async::Task<HttpClient::Answer> VaultApiClient::updateItem(std::string id, UpdateItemBody body,
                                                           Json expectedVersion) {
  RequestOptions options;
  options.ifMatch = std::move(expectedVersion);
  co_return co_await http_.put(path("/items/" + text::encodeURIComponent(id)), toJson(body),
                               std::move(options));
}

async::Task<HttpClient::Answer> VaultApiClient::deleteItem(std::string id) {
  co_return co_await http_.del(path("/items/" + text::encodeURIComponent(id)));
}

// Restore is a POST to a sub-path of the encoded item id.
async::Task<HttpClient::Answer> VaultApiClient::restoreItem(std::string id) {
  co_return co_await http_.post(path("/items/" + text::encodeURIComponent(id) + "/restore"));
}

// A zero since value gives "since=0".
async::Task<HttpClient::Answer> VaultApiClient::sync(double since) {
  std::string target = path("/sync?since=" + jsNumberToString(since));
  co_return co_await http_.get(std::move(target));
}

async::Task<HttpClient::Answer> VaultApiClient::health() {
  co_return co_await http_.get(path("/health"), noAuth());
}

}  // namespace brevane::api
