// Bad input of every kind gets a clear 4xx in the JSON error shape, never a crash, and
// changes nothing.
#include <gtest/gtest.h>

#include "server_process.h"

using namespace brevane;
using namespace brevane::server::testing;

namespace {

// Fixture: a server with a 65536-byte body limit, one account, one vault and one item, built in
// member order, so each request already has the token and ids it needs.
class BadInputTest : public ::testing::Test {
 protected:
  TempDir dir;
  ServerProcess server{dir.path(), memoryServerArgs({"--max-body", "65536"})};
  Api api{server.port()};
  Account a = registerAccount(api);
  // Fake envelopes and position 0 make a valid vault; its id fills the {vault} placeholders below.
  Json vault =
      api.post("/v1/vaults",
               Json{{"nameCt", fakeEnvelope()}, {"keyWrapped", fakeEnvelope()}, {"position", 0}},
               a.accessToken)
          .body;
  Json item = api.post("/v1/items", Json{{"vaultId", vault["id"]}, {"contentCt", fakeEnvelope()}},
                       a.accessToken)
                  .body;
};

// One request and the status it must get; the body may also hold {vault}, which is replaced before
// sending.
struct Case {
  std::string method;
  std::string path;  // "{item}" and "{vault}" stand for the ids
  std::string body;
  int status;
};

}  // namespace

TEST_F(BadInputTest, EachBadRequestIsAClear4xxAndChangesNothing) {
  // A full sync snapshot taken before any bad request, compared at the end to show nothing
  // changed.
  auto before = api.get("/v1/sync?since=0", a.accessToken).body;
  // A valid registration kept as text, so each case parses a fresh copy and alters one field.
  std::string reg = jsonStringify(registerBody("new@example.org", randomAuthKey()));
  // Returns the registration with one field replaced, or removed when value is JSON null, so
  // withField("authKey", nullptr) drops the field rather than sending null.
  auto withField = [&](const std::string& field, const Json& value) {
    Json b = jsonParse(reg);
    if (value.is_null())
      b.erase(field);
    else
      b[field] = value;
    return jsonStringify(b);
  };
  // Otherwise valid KDF parameters with memory cut to 1024, which registration must refuse with
  // 400.
  Json lowKdf = wireKdf();
  lowKdf["memory"] = 1024;
  // Covers bodies that are not JSON or not objects, fields of the wrong type, missing fields,
  // envelope strings that are not JSON, blank names, bad registration fields, bad query parameters
  // and an unknown path.
  const std::vector<Case> cases = {
      {"POST", "/v1/vaults", "{", 400},
      {"POST", "/v1/vaults", "[]", 400},
      {"POST", "/v1/vaults", "\"text\"", 400},
      {"POST", "/v1/vaults", "{\"nameCt\": 5, \"keyWrapped\": \"x\"}", 400},
      {"POST", "/v1/vaults", "{\"keyWrapped\": \"{}\"}", 400},
      {"POST", "/v1/vaults", R"({"nameCt":"not json","keyWrapped":"not json"})", 400},
      {"POST", "/v1/vaults",
       jsonStringify(
           Json{{"nameCt", fakeEnvelope()}, {"keyWrapped", fakeEnvelope()}, {"position", "first"}}),
       400},
      {"POST", "/v1/items", "{\"vaultId\": 7, \"contentCt\": \"x\"}", 400},
      {"POST", "/v1/items",
       jsonStringify(Json{{"vaultId", "{vault}"}, {"contentCt", fakeEnvelope()}, {"category", 12}}),
       400},
      {"POST", "/v1/items", jsonStringify(Json{{"vaultId", "{vault}"}}), 400},
      {"PUT", "/v1/items/{item}", "{\"contentCt\": null}", 400},
      {"PUT", "/v1/items/{item}", "{\"contentCt\": [1]}", 400},
      {"PATCH", "/v1/vaults/{vault}", "{\"nameCt\": true}", 400},
      {"PATCH", "/v1/devices/" + a.deviceId, "{\"name\": 3}", 400},
      {"PATCH", "/v1/devices/" + a.deviceId, "{\"name\": \"   \"}", 400},
      {"POST", "/v1/auth/register", withField("email", 5), 400},
      {"POST", "/v1/auth/register", withField("email", "no-at-sign"), 400},
      {"POST", "/v1/auth/register", withField("authKey", "short"), 400},
      {"POST", "/v1/auth/register", withField("authKey", nullptr), 400},
      {"POST", "/v1/auth/register", withField("kdfParams", "argon2id"), 400},
      {"POST", "/v1/auth/register", withField("kdfParams", lowKdf), 400},
      {"POST", "/v1/auth/register", withField("keysetFormat", 2), 400},
      {"POST", "/v1/auth/register", withField("encryptedKeyset", "plain text"), 400},
      {"POST", "/v1/auth/login", "{\"email\": \"a@b.c\"}", 400},
      {"POST", "/v1/auth/login", "{\"email\": {}, \"authKey\": \"x\"}", 400},
      {"POST", "/v1/auth/prelogin", "{}", 400},
      {"POST", "/v1/auth/refresh", "{\"refreshToken\": 1}", 400},
      {"POST", "/v1/auth/mfa/verify", "{\"mfaToken\": \"x\"}", 400},
      {"POST", "/v1/sends", "{\"blob\": 1}", 400},
      {"POST", "/v1/sends/abc/view", "nonsense", 400},
      {"GET", "/v1/audit?limit=0", "", 400},
      {"GET", "/v1/audit?limit=x", "", 400},
      {"GET", "/v1/items?includeDeleted=maybe", "", 400},
      {"GET", "/v1/nothing-here", "", 404},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    // Every occurrence of each placeholder in the path is replaced; the inner loop searches again
    // until none remains.
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"{item}", item["id"].get<std::string>()},
          {"{vault}", vault["id"].get<std::string>()}}) {
      for (std::size_t at; (at = path.find(key)) != std::string::npos;)
        path.replace(at, key.size(), value);
    }
    std::string body = c.body;
    for (std::size_t at; (at = body.find("{vault}")) != std::string::npos;)
      body.replace(at, 7, vault["id"].get<std::string>());
    httplib::Headers extra;
    // PUT requests carry If-Match 1, so the version header is present and the failure must come
    // from the body.
    if (c.method == "PUT") extra.emplace("If-Match", "1");
    auto r = api.request(c.method, path, body, a.accessToken, extra);
    EXPECT_EQ(r.status, c.status) << c.method << " " << path << " " << body << " -> "
                                  << jsonStringify(r.body);
    ASSERT_TRUE(r.body.is_object()) << c.method << " " << path;
    EXPECT_TRUE(r.body["message"].is_string() && !r.body["message"].get<std::string>().empty());
    EXPECT_TRUE(r.body["error"].is_string());
    EXPECT_TRUE(r.body["code"].is_string());
  }
  EXPECT_TRUE(server.running());
  EXPECT_EQ(api.get("/v1/sync?since=0", a.accessToken).body, before);
  EXPECT_EQ(api.post("/v1/auth/prelogin", Json{{"email", "new@example.org"}}).status, 200);
  EXPECT_EQ(api.post("/v1/auth/register", jsonParse(reg)).status, 201)
      << "none of the failed registrations took the email";
}

TEST_F(BadInputTest, MessagesNameTheField) {
  // Exact messages: a wrong type, a missing field and an unparsable body each have their own
  // wording naming the problem.
  auto r = api.request("POST", "/v1/items", "{\"vaultId\": 7}", a.accessToken);
  EXPECT_EQ(r.body["message"], "Field vaultId must be a string");
  r = api.request("POST", "/v1/items", "{}", a.accessToken);
  EXPECT_EQ(r.body["message"], "Missing field: vaultId");
  r = api.request("POST", "/v1/items", "{", a.accessToken);
  EXPECT_EQ(r.body["message"], "Request body is not valid JSON");
}

TEST_F(BadInputTest, OversizedBodiesAre413) {
  // A 70000-character string pushes the body past the 65536-byte --max-body set in the fixture.
  std::string huge =
      jsonStringify(Json{{"vaultId", vault["id"]}, {"contentCt", std::string(70000, 'a')}});
  auto r = api.request("POST", "/v1/items", huge, a.accessToken);
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(server.running());
  // Only the fixture's item remains, so the oversized item was not stored.
  EXPECT_EQ(api.get("/v1/items", a.accessToken).body["items"].size(), 1u);
}

TEST_F(BadInputTest, RequestsWithoutATokenAre401Everywhere) {
  for (auto [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"GET", "/v1/account"},
                                                        {"GET", "/v1/devices"},
                                                        {"GET", "/v1/audit"},
                                                        {"GET", "/v1/vaults"},
                                                        {"POST", "/v1/vaults"},
                                                        {"GET", "/v1/items"},
                                                        {"POST", "/v1/items"},
                                                        {"GET", "/v1/sync"},
                                                        {"POST", "/v1/mfa/setup"},
                                                        {"POST", "/v1/mfa/enable"},
                                                        {"POST", "/v1/mfa/disable"},
                                                        {"POST", "/v1/mfa/backup-codes/regenerate"},
                                                        {"POST", "/v1/auth/logout"},
                                                        {"DELETE", "/v1/devices/x"},
                                                        {"PATCH", "/v1/devices/x"}}) {
    // An empty token sends no bearer header; getting 401 rather than 404 for device x shows
    // authentication is checked before the route looks up ids.
    auto r = api.request(method, path, "{}", "");
    EXPECT_EQ(r.status, 401) << method << " " << path;
    EXPECT_EQ(r.body["code"], "unauthorized");
  }
}
