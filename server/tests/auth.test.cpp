// Sign-up and sign-in over HTTP: prelogin, register, login, refresh, logout, token expiry
// and rate limits.
#include <gtest/gtest.h>

#include <thread>

#include "server_process.h"

using namespace brevane;
using namespace brevane::server::testing;

namespace {

// Each test gets a fresh temporary directory and its own server process; members initialise in
// declaration order, so dir exists before the server starts in it, and the server's port is known
// before api is built.
class AuthTest : public ::testing::Test {
 protected:
  TempDir dir;
  ServerProcess server{dir.path(), memoryServerArgs()};
  Api api{server.port()};
};

// Checks the shared error shape: the status, plus string error, message and code fields. A failed
// ASSERT returns from this helper only, so the fields are never indexed on a body that is not an
// object.
void expectError(const Answer& a, int status) {
  EXPECT_EQ(a.status, status) << jsonStringify(a.body);
  ASSERT_TRUE(a.body.is_object()) << "error answers are JSON objects";
  EXPECT_TRUE(a.body["error"].is_string());
  EXPECT_TRUE(a.body["message"].is_string());
  EXPECT_TRUE(a.body["code"].is_string());
}

}  // namespace

TEST_F(AuthTest, RegisterAnswersTokensAndDevice) {
  // The email is sent with surrounding spaces and mixed case; the account read back below shows it
  // trimmed and lower-cased.
  auto body = registerBody("  Alice@Example.ORG ", randomAuthKey(), "Firefox on Linux");
  auto r = api.post("/v1/auth/register", body);
  ASSERT_EQ(r.status, 201) << jsonStringify(r.body);
  EXPECT_TRUE(r.body["accessToken"].is_string());
  EXPECT_TRUE(r.body["refreshToken"].is_string());
  EXPECT_NE(r.body["accessToken"], r.body["refreshToken"]);
  // 3600 is the default access idle time in seconds, the value expiresInSeconds reports.
  EXPECT_EQ(r.body["expiresIn"], 3600);
  EXPECT_TRUE(r.body["device"]["id"].is_string());
  EXPECT_EQ(r.body["device"]["name"], "Firefox on Linux");
  EXPECT_EQ(r.body["device"]["platform"], "web");

  auto account = api.get("/v1/account", r.body["accessToken"].get<std::string>());
  ASSERT_EQ(account.status, 200);
  EXPECT_EQ(account.body["email"], "alice@example.org");
  EXPECT_EQ(account.body["encryptedKeyset"], body["encryptedKeyset"]);
  EXPECT_EQ(account.body["mfaEnabled"], false);
}

TEST_F(AuthTest, SecondRegistrationOfAnEmailIs409) {
  auto first = registerAccount(api);
  auto again = api.post("/v1/auth/register", registerBody(first.email, randomAuthKey()));
  // A duplicate email is refused as a conflict, in the usual error shape.
  expectError(again, 409);
  // The first account's key still signs in: nothing was overwritten.
  auto login = api.post("/v1/auth/login", Json{{"email", first.email},
                                               {"authKey", first.authKey},
                                               {"deviceName", "d"},
                                               {"platform", "web"}});
  EXPECT_EQ(login.status, 200);
}

// For unknown emails prelogin still answers 200 with KDF parameters, so the answer alone does not
// show whether an email is registered; repeated requests for one email give identical answers, and
// different emails get different salts.
TEST_F(AuthTest, PreloginAnswersStoredParamsAndStableStandInsForUnknownEmails) {
  auto body = registerBody("kdf@example.org", randomAuthKey());
  ASSERT_EQ(api.post("/v1/auth/register", body).status, 201);
  auto known = api.post("/v1/auth/prelogin", Json{{"email", "kdf@example.org"}});
  ASSERT_EQ(known.status, 200);
  EXPECT_EQ(known.body["kdfParams"], body["kdfParams"]);
  // Comparing the serialised text as well checks that the keys come back in the order they were
  // sent.
  EXPECT_EQ(jsonStringify(known.body["kdfParams"]), jsonStringify(body["kdfParams"]))
      << "keys keep the wire order";

  auto u1 = api.post("/v1/auth/prelogin", Json{{"email", "nobody@example.org"}});
  auto u2 = api.post("/v1/auth/prelogin", Json{{"email", "nobody@example.org"}});
  auto other = api.post("/v1/auth/prelogin", Json{{"email", "someone-else@example.org"}});
  ASSERT_EQ(u1.status, 200);
  EXPECT_EQ(u1.body, u2.body) << "stand-in parameters are stable";
  EXPECT_NE(u1.body["kdfParams"]["salt"], other.body["kdfParams"]["salt"]);
  const Json& kdf = u1.body["kdfParams"];
  EXPECT_EQ(kdf["algorithm"], "argon2id");
  EXPECT_EQ(kdf["memory"], 65536);
  EXPECT_EQ(kdf["iterations"], 3);
  EXPECT_EQ(kdf["parallelism"], 1);
  EXPECT_EQ(kdf["salt"].get<std::string>().size(), 24u);
}

// Plain TEST with an explicit scope: the first server is destroyed at the closing brace before the
// second starts in the same directory, so a matching answer must come from state kept in dir, not
// in process memory.
TEST(AuthSecret, StandInsSurviveARestartAndDifferBetweenServers) {
  TempDir dir;
  Json first;
  {
    ServerProcess server(dir.path(), memoryServerArgs());
    Api api(server.port());
    first = api.post("/v1/auth/prelogin", Json{{"email", "x@example.org"}}).body;
  }
  // The secret file must be readable and writable by its owner only; masking with perms::all keeps
  // only the permission bits.
  auto mode = std::filesystem::status(dir.path() + "/server.secret").permissions();
  EXPECT_EQ(mode & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ServerProcess again(dir.path(), memoryServerArgs());
  Api api(again.port());
  EXPECT_EQ(api.post("/v1/auth/prelogin", Json{{"email", "x@example.org"}}).body, first);

  TempDir otherDir;
  ServerProcess other(otherDir.path(), memoryServerArgs());
  Api otherApi(other.port());
  EXPECT_NE(otherApi.post("/v1/auth/prelogin", Json{{"email", "x@example.org"}}).body, first)
      << "the secret is generated per installation, never built in";
}

TEST_F(AuthTest, LoginChecksTheAuthenticationKey) {
  auto a = registerAccount(api);
  auto ok = api.post("/v1/auth/login", Json{{"email", a.email},
                                            {"authKey", a.authKey},
                                            {"deviceName", "Laptop"},
                                            {"platform", "web"}});
  ASSERT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.body["accessToken"].is_string());
  EXPECT_EQ(ok.body["device"]["name"], "Laptop");
  // Without MFA enabled, login answers tokens directly and carries no mfaToken field.
  EXPECT_FALSE(ok.body.contains("mfaToken"));

  // A fresh random key stands in for a wrong one; the unknown email uses the same request shape so
  // the two failures can be compared.
  auto wrong = api.post("/v1/auth/login", Json{{"email", a.email},
                                               {"authKey", randomAuthKey()},
                                               {"deviceName", "x"},
                                               {"platform", "web"}});
  expectError(wrong, 401);
  auto unknown = api.post("/v1/auth/login", Json{{"email", "ghost@example.org"},
                                                 {"authKey", randomAuthKey()},
                                                 {"deviceName", "x"},
                                                 {"platform", "web"}});
  expectError(unknown, 401);
  EXPECT_EQ(wrong.body["message"], unknown.body["message"]) << "no hint which emails exist";
}

TEST_F(AuthTest, RefreshReplacesTheTokenPair) {
  auto a = registerAccount(api);
  auto r = api.post("/v1/auth/refresh", Json{{"refreshToken", a.refreshToken}});
  ASSERT_EQ(r.status, 200) << jsonStringify(r.body);
  EXPECT_EQ(r.body["expiresIn"], 3600);
  // Refreshing keeps the same device instead of creating another.
  EXPECT_EQ(r.body["device"]["id"], a.deviceId);
  auto fresh = r.body["accessToken"].get<std::string>();
  EXPECT_EQ(api.get("/v1/account", fresh).status, 200);
  // A refresh token works once.
  expectError(api.post("/v1/auth/refresh", Json{{"refreshToken", a.refreshToken}}), 401);
  // A string that was never issued gets the same 401 as a spent refresh token.
  expectError(api.post("/v1/auth/refresh", Json{{"refreshToken", "nonsense"}}), 401);
}

TEST_F(AuthTest, LogoutEndsTheDevicesTokensAtOnce) {
  auto a = registerAccount(api);
  ASSERT_EQ(api.get("/v1/account", a.accessToken).status, 200);
  auto out = api.post("/v1/auth/logout", Json::object(), a.accessToken);
  // Either an empty 204 or a 200 body is accepted.
  EXPECT_TRUE(out.status == 204 || out.status == 200);
  expectError(api.get("/v1/account", a.accessToken), 401);
  expectError(api.post("/v1/auth/refresh", Json{{"refreshToken", a.refreshToken}}), 401);
  // The logged-out access token cannot even be used to log out again.
  expectError(api.post("/v1/auth/logout", Json::object(), a.accessToken), 401);
}

TEST_F(AuthTest, BadTokensAre401) {
  // Covers a missing header, a scheme with no token, an empty token, an unknown token, another
  // scheme and a lower-case scheme name; each must be 401.
  for (std::string header : {"", "Bearer", "Bearer ", "Bearer nope", "Basic abc", "bearer x"}) {
    auto r = api.request(
        "GET", "/v1/account", "", "",
        header.empty() ? httplib::Headers{} : httplib::Headers{{"Authorization", header}});
    expectError(r, 401);
  }
}

TEST(AuthExpiry, AccessTokenEndsAfterIdleTimeAndAtItsHardLimit) {
  TempDir dir;
  // An idle time of 2 seconds and a hard limit of 3 seconds stand in for the default hour and day,
  // so the test runs in seconds.
  ServerProcess server(dir.path(), memoryServerArgs({"--access-idle", "2", "--access-max", "3"}));
  Api api(server.port());
  auto used = registerAccount(api);
  auto idle = registerAccount(api);
  // Used every second, the token stays alive past its idle time, until the hard limit.
  for (int i = 0; i < 2; ++i) {
    // Timeline: uses at about 1.1 s and 2.2 s each fall within 2 s of the previous use, so used
    // stays valid, while idle has been untouched since sign-up for over 2 s by the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(api.get("/v1/account", used.accessToken).status, 200) << "use " << i;
  }
  // Left unused for longer than the idle time (but within the hard limit), a token ends.
  EXPECT_EQ(api.get("/v1/account", idle.accessToken).status, 401);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // About 3.2 s after issue, past the 3 s hard limit, even the recently used token is refused.
  EXPECT_EQ(api.get("/v1/account", used.accessToken).status, 401) << "hard limit reached";
  // The refresh token still gives a new pair whose answer names the lifetime.
  auto r = api.post("/v1/auth/refresh", Json{{"refreshToken", used.refreshToken}});
  ASSERT_EQ(r.status, 200);
  // expiresIn reports the configured idle time, here 2 rather than 3600.
  EXPECT_EQ(r.body["expiresIn"], 2);
  EXPECT_EQ(api.get("/v1/account", r.body["accessToken"].get<std::string>()).status, 200);
}

TEST(AuthRateLimit, SignInEndpointsAnswer429PerEmailAndPerAddress) {
  TempDir dir;
  ServerProcess server(dir.path(),
                       {"--database", ":memory:", "--no-access-log", "--rate-limit", "3"});
  Api api(server.port());
  // Both endpoints are checked against one server, and the second must again pass three requests,
  // so each path has its own allowances.
  for (const char* path : {"/v1/auth/prelogin", "/v1/auth/login"}) {
    auto body = [](const std::string& email) {
      return Json{{"email", email}, {"authKey", randomAuthKey()}};
    };
    std::vector<int> statuses;
    // Five requests for one email: the first three get through, the last two are refused.
    for (int i = 0; i < 5; ++i) statuses.push_back(api.post(path, body("same@example.org")).status);
    // Login with a random key answers 401, so for login a 401 counts as getting through.
    int okStatus = std::string(path) == "/v1/auth/login" ? 401 : 200;
    EXPECT_EQ(statuses, (std::vector<int>{okStatus, okStatus, okStatus, 429, 429})) << path;
    // A sixth request for the same email is also refused and carries the rate_limited code.
    auto limited = api.post(path, body("same@example.org"));
    EXPECT_EQ(limited.body["code"], "rate_limited");
    // Retry-After is whole seconds; the check allows 1 to 61, about a minute.
    int retry = std::stoi(limited.header("Retry-After"));
    EXPECT_GE(retry, 1);
    EXPECT_LE(retry, 61);
    // Other emails from this address go on until the address allowance (3 x 3) is spent.
    int ok = 0;
    for (int i = 0; i < 6; ++i)
      if (api.post(path, body("other" + std::to_string(i) + "@example.org")).status != 429) ++ok;
    EXPECT_EQ(ok, 3) << path;
  }
  EXPECT_EQ(api.get("/v1/health").status, 200) << "other endpoints are not limited";
}
