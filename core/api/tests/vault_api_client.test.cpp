/*
 * Tests VaultApiClient against RecordingTransport, which records every request and replays answers
 * queued with reply(). A MemoryTokenStorage holds tokens, and a fake-time EventLoop starting at
 * 1'700'000'000'000 ms serves as the client's clock, so expiry arithmetic comes out exact. A table
 * test fixes the method, encoded URL, JSON body and ordered header list of every endpoint. The
 * other tests cover token storing after sign-in, the MFA branch, refresh without a token, logout
 * under server failure, list unwrapping, version conflicts and prefix normalization.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/api_error.h"
#include "api/vault_api_client.h"
#include "async/event_loop.h"
#include "testing/fake_platform.h"

using namespace brevane;
using namespace brevane::api;
using brevane::testing::RecordingTransport;

namespace {

class VaultApiClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  std::shared_ptr<MemoryTokenStorage> storage = std::make_shared<MemoryTokenStorage>();
  std::shared_ptr<async::EventLoop> loop =
      std::make_shared<async::EventLoop>(async::EventLoop::Time::Fake, 1'700'000'000'000.0);
  VaultApiClient api{{"https://vault.test/", storage, transport, "/v1", loop}};

  // Every test starts with tokens acc and ref stored, so authenticated requests carry "Bearer
  // acc".
  void SetUp() override { loop->runTask(storage->setTokens({"acc", "ref", 5})); }
  std::optional<TokenSet> tokens() { return loop->runTask(storage->getTokens()); }
};

// Only memory, iterations and salt are set here, yet the expected register body also shows the
// algorithm argon2id and parallelism 1.
crypto::WireKdfParams wireKdf() {
  crypto::WireKdfParams kdf;
  kdf.memory = 65536;
  kdf.iterations = 3;
  kdf.salt = "AAAAAAAAAAAAAAAAAAAAAA==";
  return kdf;
}

// One row of the endpoint table. bearer means an Authorization header is expected, a null body
// means neither a body nor a Content-Type header, and ifMatch gives the expected If-Match value.
struct Shape {
  std::string label;
  std::function<async::Task<void>(VaultApiClient&)> call;
  std::string method;
  std::string url;
  bool bearer;
  std::optional<std::string> body;
  std::optional<std::string> ifMatch = std::nullopt;
};

// Drops an endpoint's result so that every row's call shares the Task<void> signature.
template <typename T>
async::Task<void> discard(async::Task<T> task) {
  co_await std::move(task);
}

}  // namespace

TEST_F(VaultApiClientTest, EveryEndpointSendsItsExactRequest) {
  const std::string base = "https://vault.test/v1";
  // Rows pin the request normalization. Emails are trimmed and lowercased, MFA codes are trimmed,
  // register and login add platform "web", and path ids go through URI-component encoding ("d/1"
  // becomes "d%2F1", "v#1" becomes "v%231").
  const std::vector<Shape> shapes = {
      {"prelogin", [](auto& a) { return discard(a.prelogin("  Ann@Example.COM ")); }, "POST",
       base + "/auth/prelogin", false, R"({"email":"ann@example.com"})"},
      {"register",
       [](auto& a) {
         // The register body gains keysetFormat 1 and the full KDF object, in this key order.
         return discard(a.registerAccount(
             {" Ann@Example.com", wireKdf(), std::string(43, 'k'), "{\"v\":1}", "Desk"}));
       },
       "POST", base + "/auth/register", false,
       R"({"email":"ann@example.com","kdfParams":{"algorithm":"argon2id","memory":65536,)"
       R"("iterations":3,"parallelism":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},"authKey":")" +
           std::string(43, 'k') +
           R"(","encryptedKeyset":"{\"v\":1}","keysetFormat":1,"deviceName":"Desk","platform":"web"})"},
      {"login",
       [](auto& a) {
         return discard(a.login({"ANN@example.com", "auth", "Desk"}));
       },
       "POST", base + "/auth/login", false,
       R"({"email":"ann@example.com","authKey":"auth","deviceName":"Desk","platform":"web"})"},
      {"mfaVerify",
       [](auto& a) {
         // Surrounding spaces in the code are stripped before sending, so " 123456 " goes out as
         // "123456".
         return discard(a.mfaVerify({"mt", " 123456 "}));
       },
       "POST", base + "/auth/mfa/verify", false, R"({"mfaToken":"mt","code":"123456"})"},
      {"refresh", [](auto& a) { return discard(a.refresh("given")); }, "POST",
       base + "/auth/refresh", false, R"({"refreshToken":"given"})"},
      {"logout", [](auto& a) { return a.logout(); }, "POST", base + "/auth/logout", true,
       std::nullopt},
      {"mfaSetup", [](auto& a) { return discard(a.mfaSetup()); }, "POST", base + "/mfa/setup", true,
       std::nullopt},
      {"mfaEnable", [](auto& a) { return discard(a.mfaEnable("111111")); }, "POST",
       base + "/mfa/enable", true, R"({"code":"111111"})"},
      {"mfaDisable", [](auto& a) { return discard(a.mfaDisable("222222")); }, "POST",
       base + "/mfa/disable", true, R"({"code":"222222"})"},
      {"mfaRegenerateBackupCodes",
       [](auto& a) { return discard(a.mfaRegenerateBackupCodes("333333")); }, "POST",
       base + "/mfa/backup-codes/regenerate", true, R"({"code":"333333"})"},
      {"account", [](auto& a) { return discard(a.account()); }, "GET", base + "/account", true,
       std::nullopt},
      {"listDevices", [](auto& a) { return discard(a.listDevices()); }, "GET", base + "/devices",
       true, std::nullopt},
      {"renameDevice", [](auto& a) { return discard(a.renameDevice("d/1", "Laptop")); }, "PATCH",
       base + "/devices/d%2F1", true, R"({"name":"Laptop"})"},
      {"revokeDevice", [](auto& a) { return discard(a.revokeDevice("d 1")); }, "DELETE",
       base + "/devices/d%201", true, std::nullopt},
      {"audit default", [](auto& a) { return discard(a.audit()); }, "GET",
       base + "/audit?limit=50&offset=0", true, std::nullopt},
      {"audit", [](auto& a) { return discard(a.audit(10, 20)); }, "GET",
       base + "/audit?limit=10&offset=20", true, std::nullopt},
      {"listVaults", [](auto& a) { return discard(a.listVaults()); }, "GET", base + "/vaults", true,
       std::nullopt},
      {"listVaults deleted", [](auto& a) { return discard(a.listVaults(true)); }, "GET",
       base + "/vaults?includeDeleted=true", true, std::nullopt},
      {"createVault",
       [](auto& a) {
         // The position 0 is sent as a JSON number, not omitted.
         return discard(a.createVault({"nct", "kw", 0}));
       },
       "POST", base + "/vaults", true, R"({"nameCt":"nct","keyWrapped":"kw","position":0})"},
      {"updateVault", [](auto& a) { return discard(a.updateVault("v#1", {"n2"})); }, "PATCH",
       base + "/vaults/v%231", true, R"({"nameCt":"n2"})"},
      {"deleteVault", [](auto& a) { return discard(a.deleteVault("v1")); }, "DELETE",
       base + "/vaults/v1", true, std::nullopt},
      {"listItems", [](auto& a) { return discard(a.listItems()); }, "GET", base + "/items", true,
       std::nullopt},
      {"listItems deleted only", [](auto& a) { return discard(a.listItems(std::nullopt, true)); },
       "GET", base + "/items?includeDeleted=true", true, std::nullopt},
      {"listItems empty vault", [](auto& a) { return discard(a.listItems("", false)); }, "GET",
       base + "/items", true, std::nullopt},
      {"listItems both", [](auto& a) { return discard(a.listItems("v 1&x*~", true)); }, "GET",
       base + "/items?vaultId=v+1%26x*%7E&includeDeleted=true", true, std::nullopt},
      {"getItem", [](auto& a) { return discard(a.getItem("a/b#c?d")); }, "GET",
       base + "/items/a%2Fb%23c%3Fd", true, std::nullopt},
      {"createItem",
       [](auto& a) {
         return discard(a.createItem({"v1", "login", "ct"}));
       },
       "POST", base + "/items", true, R"({"vaultId":"v1","category":"login","contentCt":"ct"})"},
      {"updateItem",
       [](auto& a) {
         // The expected version 7 becomes the If-Match header text "7" and is not included in the
         // body.
         return discard(a.updateItem("i1", {"ct2", "login"}, 7));
       },
       "PUT", base + "/items/i1", true, R"({"contentCt":"ct2","category":"login"})", "7"},
      {"deleteItem", [](auto& a) { return discard(a.deleteItem("i1")); }, "DELETE",
       base + "/items/i1", true, std::nullopt},
      {"restoreItem", [](auto& a) { return discard(a.restoreItem("i/1")); }, "POST",
       base + "/items/i%2F1/restore", true, std::nullopt},
      {"sync default", [](auto& a) { return discard(a.sync()); }, "GET", base + "/sync?since=0",
       true, std::nullopt},
      {"sync", [](auto& a) { return discard(a.sync(42)); }, "GET", base + "/sync?since=42", true,
       std::nullopt},
      {"health", [](auto& a) { return discard(a.health()); }, "GET", base + "/health", false,
       std::nullopt},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.label);
    // Tokens are restored before each row because the logout row clears storage, and later rows
    // would otherwise lose their bearer header.
    loop->runTask(storage->setTokens({"acc", "ref", 5}));
    transport->requests.clear();
    loop->runTask(shape.call(api));
    // ASSERT stops the row before requests[0] is read when nothing was sent.
    ASSERT_EQ(transport->requests.size(), 1u);
    const auto& request = transport->requests[0];
    EXPECT_EQ(request.method, shape.method);
    EXPECT_EQ(request.url, shape.url);
    EXPECT_EQ(request.body, shape.body);
    // Headers are compared as an ordered list: Accept, then Content-Type, then Authorization, then
    // If-Match.
    platform::HttpHeaders expected{{"Accept", "application/json"}};
    if (shape.body) expected.emplace_back("Content-Type", "application/json");
    if (shape.bearer) expected.emplace_back("Authorization", "Bearer acc");
    if (shape.ifMatch) expected.emplace_back("If-Match", *shape.ifMatch);
    EXPECT_EQ(request.headers, expected);
  }
}

TEST_F(VaultApiClientTest, SignInStepsStoreTokensBeforeAnswering) {
  const char* answer = R"({"accessToken":"a1","refreshToken":"r1","expiresIn":900,)"
                       R"("device":{"id":"dev-1"}})";
  // expiresIn is in seconds, so the expected expiry is 1'700'000'000'000 + 900 × 1000.
  transport->reply(201, answer);
  Json registered = loop->runTask(api.registerAccount({"a@b.c", wireKdf(), "k", "ks", "D"}));
  EXPECT_EQ(registered["device"]["id"], "dev-1");
  EXPECT_EQ(tokens(), (TokenSet{"a1", "r1", 1'700'000'000'000.0 + 900'000}));

  // After advancing the clock 5000 ms, login's expiry is 1'700'000'005'000 + 60 × 1000.
  loop->advance(5000);
  transport->reply(200, R"({"accessToken":"a2","refreshToken":"r2","expiresIn":60})");
  loop->runTask(api.login({"a@b.c", "k", "D"}));
  EXPECT_EQ(tokens(), (TokenSet{"a2", "r2", 1'700'000'005'000.0 + 60'000}));

  transport->reply(200, R"({"accessToken":"a3","refreshToken":"r3","expiresIn":1})");
  // Without an argument, refresh sends the stored refresh token, r2, from the preceding login.
  loop->runTask(api.refresh());
  EXPECT_EQ(transport->requests.back().body, R"({"refreshToken":"r2"})");
  EXPECT_EQ(tokens()->accessToken, "a3");
}

TEST_F(VaultApiClientTest, LoginNeedingMfaStoresNothingThenVerifyStores) {
  loop->runTask(storage->clear());
  transport->reply(200, R"({"mfaToken":"mfa-1"})");
  try {
    // A string mfaToken turns the answer into MfaRequiredError carrying that token, before any
    // token is stored.
    loop->runTask(api.login({"a@b.c", "k", "D"}));
    FAIL();
  } catch (const MfaRequiredError& e) {
    EXPECT_EQ(e.mfaToken(), "mfa-1");
    EXPECT_STREQ(e.what(), "MFA required");
  }
  EXPECT_EQ(tokens(), std::nullopt);

  transport->reply(200, R"({"accessToken":"a","refreshToken":"r","expiresIn":10})");
  loop->runTask(api.mfaVerify({"mfa-1", "123456"}));
  // expiresIn 10 gives 1'700'000'000'000 + 10'000.
  EXPECT_EQ(tokens(), (TokenSet{"a", "r", 1'700'000'010'000.0}));

  // A non-text mfaToken is no MFA request.
  transport->reply(200, R"({"mfaToken":null,"accessToken":"b","refreshToken":"s","expiresIn":0})");
  // expiresIn 0 makes the expiry equal to the current clock.
  loop->runTask(api.login({"a@b.c", "k", "D"}));
  EXPECT_EQ(tokens()->accessToken, "b");
}

TEST_F(VaultApiClientTest, RefreshWithoutAnyTokenSendsNothing) {
  loop->runTask(storage->clear());
  try {
    loop->runTask(api.refresh());
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "No refresh token available");
  }
  // The missing-token check happens before any request is built.
  EXPECT_TRUE(transport->requests.empty());
}

TEST_F(VaultApiClientTest, LogoutClearsStorageEvenWhenTheServerFails) {
  // The error message comes from the body's message field, and the status code is kept on the
  // ApiError.
  transport->reply(500, R"({"message":"boom"})", "Internal Server Error");
  try {
    loop->runTask(api.logout());
    FAIL();
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 500);
    EXPECT_STREQ(e.what(), "boom");
  }
  // Storage is cleared even though the logout request failed.
  EXPECT_EQ(tokens(), std::nullopt);

  loop->runTask(storage->setTokens({"x", "y", 1}));
  // A 204 with an empty body counts as success.
  transport->reply(204, "");
  loop->runTask(api.logout());
  EXPECT_EQ(tokens(), std::nullopt);
}

TEST_F(VaultApiClientTest, ListAnswersAreUnwrapped) {
  transport->reply(200, R"({"devices":[{"id":"d1"}]})");
  EXPECT_EQ(jsonStringify(*loop->runTask(api.listDevices())), R"([{"id":"d1"}])");
  transport->reply(200, R"({"vaults":[]})");
  EXPECT_EQ(jsonStringify(*loop->runTask(api.listVaults())), "[]");
  transport->reply(200, R"({"other":1})");
  // A missing list field yields no value rather than an error.
  EXPECT_EQ(loop->runTask(api.listItems()), std::nullopt);
  transport->reply(200, R"({"vaults":[{"id":"v"}],"items":[],"revision":3})");
  // The sync answer is returned whole, not unwrapped into one field.
  EXPECT_EQ((*loop->runTask(api.sync()))["revision"], 3);
}

TEST_F(VaultApiClientTest, ConflictOnUpdateCarriesTheServerItem) {
  // A 409 becomes ConflictError, whose currentVersion is taken from serverItem.version.
  transport->reply(409, R"({"serverItem":{"id":"i1","version":9}})", "Conflict");
  try {
    loop->runTask(api.updateItem("i1", {"ct", "login"}, Json(8)));
    FAIL();
  } catch (const ConflictError& e) {
    EXPECT_EQ(e.currentVersion(), Json(9));
  }
  // The Json(8) expected version is sent as If-Match "8".
  EXPECT_EQ(transport->header("If-Match", 0), "8");
}

TEST(VaultApiClientPrefix, PrefixLosesTrailingSlashes) {
  auto transport = std::make_shared<RecordingTransport>();
  async::EventLoop loop(async::EventLoop::Time::Fake);
  // Storage and clock are both null, and the prefix "/api/v2/" loses its trailing slash, so paths
  // join with exactly one slash.
  VaultApiClient api({"http://h:8787", nullptr, transport, "/api/v2/", nullptr});
  loop.runTask(api.health());
  loop.runTask(api.getItem("x"));
  EXPECT_EQ(transport->requests[0].url, "http://h:8787/api/v2/health");
  EXPECT_EQ(transport->requests[1].url, "http://h:8787/api/v2/items/x");
  // Without storage no token is sent, and sign-in answers are still returned.
  transport->reply(200, R"({"accessToken":"a","refreshToken":"r","expiresIn":1})");
  // With no storage, storeTokens writes nothing but still returns the answer unchanged.
  EXPECT_EQ(loop.runTask(api.login({"a", "b", "c"}))["accessToken"], "a");
  EXPECT_EQ(transport->header("Authorization", 1), std::nullopt);
}
