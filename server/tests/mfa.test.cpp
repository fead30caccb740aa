// Two-factor sign-in over HTTP: setup, enable, the MFA step of login, backup codes,
// regeneration and disable. Codes come from oathtool, an independent TOTP implementation.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <set>

#include "server_process.h"

using namespace brevane;
using namespace brevane::server::testing;

namespace {

// oathtool's code at `when` (seconds since 1970).
std::string oathCodeAt(const std::string& secret, std::time_t when) {
  std::string cmd = "oathtool --totp -b -N @" + std::to_string(when) + " " + secret;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[32] = {0};
  std::string out = fgets(buf, sizeof buf, p) ? buf : "";
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// oathtool's code for the 30-second step `offset` steps from now.
std::string oathCode(const std::string& secret, int offset) {
  return oathCodeAt(secret, std::time(nullptr) + offset * 30);
}

Json loginBody(const Account& a, const std::string& device = "Phone") {
  return Json{
      {"email", a.email}, {"authKey", a.authKey}, {"deviceName", device}, {"platform", "web"}};
}

class MfaTest : public ::testing::Test {
 protected:
  TempDir dir;
  ServerProcess server{dir.path(), memoryServerArgs()};
  Api api{server.port()};
  Account a = registerAccount(api);
  std::time_t enabledAt = 0;

  // Turns two-factor on; answers the secret and the backup codes.
  std::pair<std::string, std::vector<std::string>> enable() {
    auto setup = api.post("/v1/mfa/setup", Json::object(), a.accessToken);
    EXPECT_EQ(setup.status, 200);
    std::string secret = setup.body["secret"].get<std::string>();
    enabledAt = std::time(nullptr);
    auto on =
        api.post("/v1/mfa/enable", Json{{"code", oathCodeAt(secret, enabledAt)}}, a.accessToken);
    EXPECT_EQ(on.status, 200) << jsonStringify(on.body);
    return {secret, on.body["backupCodes"].get<std::vector<std::string>>()};
  }
};

}  // namespace

TEST_F(MfaTest, SetupAnswersASecretAndAQrImage) {
  auto r = api.post("/v1/mfa/setup", Json::object(), a.accessToken);
  ASSERT_EQ(r.status, 200);
  std::string secret = r.body["secret"].get<std::string>();
  EXPECT_TRUE(std::regex_match(secret, std::regex("[A-Z2-7]{32}")));
  std::string qr = r.body["qrDataUri"].get<std::string>();
  EXPECT_EQ(qr.rfind("data:image/svg+xml;base64,", 0), 0u);
  EXPECT_GT(qr.size(), 500u);
  EXPECT_EQ(api.post("/v1/mfa/setup", Json::object()).status, 401);
}

TEST_F(MfaTest, EnableNeedsAValidCodeAndAnswersTenBackupCodes) {
  auto setup = api.post("/v1/mfa/setup", Json::object(), a.accessToken);
  std::string secret = setup.body["secret"].get<std::string>();
  std::string good = oathCode(secret, 0);
  std::string bad = good == "000000" ? "111111" : "000000";
  auto wrong = api.post("/v1/mfa/enable", Json{{"code", bad}}, a.accessToken);
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(api.get("/v1/account", a.accessToken).body["mfaEnabled"], false);

  auto on = api.post("/v1/mfa/enable", Json{{"code", " " + good + " "}}, a.accessToken);
  ASSERT_EQ(on.status, 200) << jsonStringify(on.body);
  auto codes = on.body["backupCodes"];
  ASSERT_EQ(codes.size(), 10u);
  std::set<std::string> distinct;
  for (auto& c : codes) distinct.insert(c.get<std::string>());
  EXPECT_EQ(distinct.size(), 10u);
  EXPECT_EQ(api.get("/v1/account", a.accessToken).body["mfaEnabled"], true);
}

TEST_F(MfaTest, LoginAnswersOnlyAnMfaTokenThenVerifyAcceptsACodeOnce) {
  auto [secret, backup] = enable();
  auto login = api.post("/v1/auth/login", loginBody(a));
  ASSERT_EQ(login.status, 200);
  ASSERT_TRUE(login.body["mfaToken"].is_string());
  EXPECT_FALSE(login.body.contains("accessToken"));
  EXPECT_FALSE(login.body.contains("refreshToken"));

  std::string mfaToken = login.body["mfaToken"].get<std::string>();
  // The step used for enabling is spent; the next one is within the window.
  auto replay = api.post("/v1/auth/mfa/verify",
                         Json{{"mfaToken", mfaToken}, {"code", oathCodeAt(secret, enabledAt)}});
  EXPECT_EQ(replay.status, 401) << "a code is usable once";
  auto ok =
      api.post("/v1/auth/mfa/verify", Json{{"mfaToken", mfaToken}, {"code", oathCode(secret, 1)}});
  ASSERT_EQ(ok.status, 200) << jsonStringify(ok.body);
  EXPECT_TRUE(ok.body["accessToken"].is_string());
  EXPECT_EQ(ok.body["expiresIn"], 3600);
  EXPECT_EQ(ok.body["device"]["name"], "Phone");
  EXPECT_EQ(api.get("/v1/account", ok.body["accessToken"].get<std::string>()).status, 200);
  // The MFA token is spent with the sign-in.
  auto again = api.post("/v1/auth/mfa/verify", Json{{"mfaToken", mfaToken}, {"code", backup[0]}});
  EXPECT_EQ(again.status, 401);
}

TEST_F(MfaTest, BackupCodesWorkOnceEach) {
  auto [secret, backup] = enable();
  auto verify = [&](const std::string& code) {
    auto login = api.post("/v1/auth/login", loginBody(a));
    return api.post("/v1/auth/mfa/verify",
                    Json{{"mfaToken", login.body["mfaToken"]}, {"code", code}});
  };
  EXPECT_EQ(verify(backup[3]).status, 200);
  EXPECT_EQ(verify(backup[3]).status, 401) << "spent";
  std::string upper = backup[4];
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(verify(upper).status, 200) << "case does not matter";
  EXPECT_EQ(verify("zzzzz-zzzzz").status, 401);
  EXPECT_EQ(api.get("/v1/account", a.accessToken).body["backupCodesRemaining"], 8);
}

TEST_F(MfaTest, AnMfaTokenEndsAfterFiveWrongCodes) {
  auto [secret, backup] = enable();
  auto login = api.post("/v1/auth/login", loginBody(a));
  Json wrong{{"mfaToken", login.body["mfaToken"]}, {"code", "abcde-fghjk"}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(api.post("/v1/auth/mfa/verify", wrong).status, 401);
  Json right{{"mfaToken", login.body["mfaToken"]}, {"code", backup[0]}};
  EXPECT_EQ(api.post("/v1/auth/mfa/verify", right).status, 401);
}

TEST_F(MfaTest, RegenerateAndDisableNeedAValidCode) {
  auto [secret, backup] = enable();
  EXPECT_EQ(
      api.post("/v1/mfa/backup-codes/regenerate", Json{{"code", "zzzzz-zzzzz"}}, a.accessToken)
          .status,
      400);
  auto fresh = api.post("/v1/mfa/backup-codes/regenerate", Json{{"code", oathCode(secret, 1)}},
                        a.accessToken);
  ASSERT_EQ(fresh.status, 200);
  auto codes = fresh.body["backupCodes"].get<std::vector<std::string>>();
  ASSERT_EQ(codes.size(), 10u);
  // Old codes are gone.
  EXPECT_EQ(api.post("/v1/mfa/disable", Json{{"code", backup[1]}}, a.accessToken).status, 400);
  EXPECT_EQ(api.get("/v1/account", a.accessToken).body["mfaEnabled"], true);
  auto off = api.post("/v1/mfa/disable", Json{{"code", codes[0]}}, a.accessToken);
  ASSERT_EQ(off.status, 200);
  EXPECT_EQ(api.get("/v1/account", a.accessToken).body["mfaEnabled"], false);
  auto login = api.post("/v1/auth/login", loginBody(a));
  EXPECT_TRUE(login.body["accessToken"].is_string()) << "no second step any more";

  auto audit = api.get("/v1/audit", a.accessToken);
  std::vector<std::string> types;
  for (auto& e : audit.body["events"]) types.push_back(e["type"].get<std::string>());
  EXPECT_NE(std::find(types.begin(), types.end(), "mfa_enabled"), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), "mfa_disabled"), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), "backup_codes_regenerated"), types.end());
}
