/*
 * Tests HttpClient against a recording transport and in-memory token storage on a fake-time event
 * loop. They cover URL joining, headers, bodies, token use and failure propagation. A table-driven
 * test feeds handle synthetic responses and checks either the answer text or the raised error's
 * kind, message, status, code and body. Further tests check the conflict payload and the fixed
 * fields of the error kinds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "api/api_error.h"
#include "api/http_client.h"
#include "async/event_loop.h"
#include "testing/fake_platform.h"

using namespace brevane;
using namespace brevane::api;
using brevane::testing::RecordingTransport;

namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  std::shared_ptr<MemoryTokenStorage> storage = std::make_shared<MemoryTokenStorage>();
  async::EventLoop loop{async::EventLoop::Time::Fake};

  // Each call builds a fresh client that shares the fixture's transport and storage, so requests
  // from all clients accumulate in one record.
  HttpClient client(std::string baseUrl = "https://api.example.test") {
    return HttpClient({std::move(baseUrl), storage, transport});
  }
  void storeToken(std::string access) {
    // Only the access token matters to the client; the refresh token and zero expiry just complete
    // the TokenSet.
    loop.runTask(storage->setTokens({std::move(access), "refresh", 0}));
  }
  const platform::HttpRequest& last() const { return transport->requests.back(); }
};

// A storage whose every read fails.
class FailingStorage : public TokenStorage {
 public:
  async::Task<std::optional<TokenSet>> getTokens() override {
    // The co_return below makes this a coroutine, so the throw is raised from its body rather than
    // at the call.
    throw Error("secure_store: unavailable");
    co_return std::nullopt;
  }
  async::Task<void> setTokens(TokenSet) override { co_return; }
  async::Task<void> clear() override { co_return; }
};

}  // namespace

TEST_F(HttpClientTest, JoinsBaseUrlWithoutTrailingSlashesAndPathUnchanged) {
  auto api = client("https://api.example.test//");
  loop.runTask(api.get("/v1/sync?since=0"));
  loop.runTask(api.get("v1"));
  EXPECT_EQ(transport->requests[0].url, "https://api.example.test/v1/sync?since=0");
  // No slash is added between the base and the path.
  EXPECT_EQ(transport->requests[1].url, "https://api.example.testv1");
  EXPECT_EQ(api.baseUrl(), "https://api.example.test");
}

TEST_F(HttpClientTest, SendsMethodHeadersAndCompactJsonBody) {
  storeToken("tok");
  auto api = client();
  RequestOptions options;
  options.ifMatch = Json(7);
  // Keys keep their parsed order, and the non-ASCII text stays unescaped in the compact output.
  loop.runTask(api.put("/v1/items/a", Json::parse(R"({"b": 1, "a": [true, null, "é"]})"), options));
  EXPECT_EQ(last().method, "PUT");
  EXPECT_EQ(last().headers, (platform::HttpHeaders{{"Accept", "application/json"},
                                                   {"Content-Type", "application/json"},
                                                   {"Authorization", "Bearer tok"},
                                                   {"If-Match", "7"}}));
  EXPECT_EQ(last().body, R"({"b":1,"a":[true,null,"é"]})");

  options.ifMatch = Json("W/\"x\"");
  loop.runTask(api.patch("/p", Json::object(), options));
  EXPECT_EQ(last().method, "PATCH");
  // A text If-Match goes out verbatim, quotes included.
  EXPECT_EQ(transport->header("If-Match", 1), "W/\"x\"");
  EXPECT_EQ(last().body, "{}");
}

TEST_F(HttpClientTest, ABodyIsSentOnlyWhenGiven) {
  auto api = client();
  loop.runTask(api.post("/a", Json::object()));
  EXPECT_EQ(last().body, "{}");
  EXPECT_EQ(transport->header("Content-Type", 0), "application/json");
  loop.runTask(api.post("/a"));
  EXPECT_EQ(last().body, std::nullopt);
  EXPECT_EQ(transport->header("Content-Type", 1), std::nullopt);
  // A JSON null counts as a given body and is sent as "null".
  loop.runTask(api.post("/a", Json()));
  EXPECT_EQ(last().body, "null");
  loop.runTask(api.del("/a"));
  EXPECT_EQ(last().method, "DELETE");
  EXPECT_EQ(last().body, std::nullopt);
  loop.runTask(api.get("/a"));
  EXPECT_EQ(last().method, "GET");
  // A GET with no token stored carries only Accept.
  EXPECT_EQ(last().headers, (platform::HttpHeaders{{"Accept", "application/json"}}));
}

TEST_F(HttpClientTest, ReadsTheTokenAfreshUnlessAuthIsOff) {
  auto api = client();
  loop.runTask(api.get("/a"));
  EXPECT_EQ(transport->header("Authorization", 0), std::nullopt);
  storeToken("first");
  loop.runTask(api.get("/a"));
  EXPECT_EQ(transport->header("Authorization", 1), "Bearer first");
  storeToken("second");
  loop.runTask(api.get("/a"));
  EXPECT_EQ(transport->header("Authorization", 2), "Bearer second");
  RequestOptions noAuth;
  noAuth.auth = false;
  loop.runTask(api.get("/a", noAuth));
  EXPECT_EQ(transport->header("Authorization", 3), std::nullopt);
  // An empty stored token is still returned by accessToken, yet it sends no header.
  storeToken("");
  loop.runTask(api.get("/a"));
  EXPECT_EQ(transport->header("Authorization", 4), std::nullopt);
  EXPECT_EQ(loop.runTask(api.accessToken()), "");

  // Without storage, accessToken answers nothing instead of raising.
  HttpClient withoutStorage({"https://x", nullptr, transport});
  EXPECT_EQ(loop.runTask(withoutStorage.accessToken()), std::nullopt);
}

TEST_F(HttpClientTest, StorageFailureIsRaisedAndNothingIsSent) {
  HttpClient api({"https://x", std::make_shared<FailingStorage>(), transport});
  try {
    loop.runTask(api.get("/a"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "secure_store: unavailable");
  }
  // The storage failure stops the request before the transport is reached.
  EXPECT_TRUE(transport->requests.empty());
  RequestOptions noAuth;
  noAuth.auth = false;
  // With auth off, the storage is never read, so the request goes out.
  loop.runTask(api.get("/a", noAuth));
  EXPECT_EQ(transport->requests.size(), 1u);
}

TEST_F(HttpClientTest, TransportFailurePropagatesUnchanged) {
  transport->failure = "fetch failed: network error (refused)";
  auto api = client();
  try {
    loop.runTask(api.get("/a"));
    FAIL();
  } catch (const ApiError&) {
    FAIL() << "a transport failure is not an ApiError";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "fetch failed: network error (refused)");
  }
}

TEST_F(HttpClientTest, WithoutAnyTransportConstructionFails) {
  try {
    // This passes only where the platform supplies no default transport.
    HttpClient api({"https://x", nullptr, nullptr});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "No fetch implementation available; pass one via options.fetch");
  }
}

namespace {

// Each case expects either an answer or a failure; when answer is present, handle must return.
struct HandleCase {
  std::string label;
  int status;
  std::string body;
  // An absent value models a response without any status text, which is distinct from an empty
  // one.
  std::optional<std::string> statusText;
  // Expected: either an answer (as JSON text, "undefined" for nothing) ...
  std::optional<std::string> answer;
  // ... or a failure.
  std::string name;
  std::string message;
  std::optional<std::string> code;
};

platform::HttpResponse responseOf(const HandleCase& c) {
  platform::HttpResponse response;
  response.status = c.status;
  response.body = c.body;
  response.statusText = c.statusText;
  return response;
}

}  // namespace

TEST(HttpClientHandle, StatusAndMessageRules) {
  // The 503 row expects an empty message from an empty status text. The 401 rows expect the fixed
  // code instead of the body's. The 409 rows expect "Version conflict" whatever the body says.
  const std::vector<HandleCase> cases = {
      {"204 ignores its body", 204, R"({"a":1})", "No Content", "undefined", "", "", std::nullopt},
      {"200 JSON", 200, R"({"a":[1,2]})", "OK", R"({"a":[1,2]})", "", "", std::nullopt},
      {"200 empty body", 200, "", "OK", "undefined", "", "", std::nullopt},
      {"200 non-JSON text", 200, "ok", "OK", R"("ok")", "", "", std::nullopt},
      {"201 JSON", 201, "[]", "Created", "[]", "", "", std::nullopt},
      {"400 message wins", 400, R"({"error":"bad","message":"Bad email","code":"invalid"})",
       "Bad Request", std::nullopt, "ApiError", "Bad email", "invalid"},
      {"400 error before detail", 400, R"({"detail":"d","error":"e"})", "Bad Request", std::nullopt,
       "ApiError", "e", std::nullopt},
      {"400 detail", 400, R"({"detail":"x"})", "Bad Request", std::nullopt, "ApiError", "x",
       std::nullopt},
      {"400 non-text fields skipped", 400, R"({"message":5,"error":null,"detail":"d","code":3})",
       "Bad Request", std::nullopt, "ApiError", "d", std::nullopt},
      {"400 plain text", 400, "Plain failure", "Bad Request", std::nullopt, "ApiError",
       "Plain failure", std::nullopt},
      {"400 JSON text", 400, R"("quoted")", "Bad Request", std::nullopt, "ApiError", "quoted",
       std::nullopt},
      {"500 object without message uses status text", 500, R"({"x":1})", "Internal Server Error",
       std::nullopt, "ApiError", "Internal Server Error", std::nullopt},
      {"500 array uses status text", 500, R"(["message"])", "Internal Server Error", std::nullopt,
       "ApiError", "Internal Server Error", std::nullopt},
      {"503 empty body, empty status text", 503, "", "", std::nullopt, "ApiError", "",
       std::nullopt},
      {"502 no status text at all", 502, "", std::nullopt, std::nullopt, "ApiError", "HTTP 502",
       std::nullopt},
      {"302 is a failure", 302, "", "Found", std::nullopt, "ApiError", "Found", std::nullopt},
      {"401 keeps its own code", 401, R"({"message":"Token expired","code":"expired"})",
       "Unauthorized", std::nullopt, "UnauthorizedError", "Token expired", "unauthorized"},
      {"401 empty", 401, "", std::nullopt, std::nullopt, "UnauthorizedError", "HTTP 401",
       "unauthorized"},
      {"409 with serverItem", 409, R"({"message":"m","serverItem":{"id":"i1","version":7}})",
       "Conflict", std::nullopt, "ConflictError", "Version conflict", "version_conflict"},
      {"409 without serverItem", 409, R"({"serverItem":null})", "Conflict", std::nullopt,
       "ConflictError", "Version conflict", "version_conflict"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.answer) {
      auto answer = HttpClient::handle(responseOf(c));
      // A returned nothing prints as "undefined".
      EXPECT_EQ(answer ? jsonStringify(*answer) : "undefined", *c.answer);
      continue;
    }
    try {
      HttpClient::handle(responseOf(c));
      // Reaching here means handle returned for a case that expects a failure.
      ADD_FAILURE() << "no failure raised";
    } catch (const ApiError& e) {
      EXPECT_STREQ(e.name(), c.name.c_str());
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(e.code(), c.code);
      // An empty body must leave the error without a body.
      if (c.body.empty()) {
        EXPECT_EQ(e.body(), std::nullopt);
      } else {
        ASSERT_TRUE(e.body());
        // This rebuilds the expected body: in these cases, bodies that start with a brace, bracket
        // or quote are valid JSON and are expected parsed, and the others are expected as raw
        // text.
        auto parsed = c.body.front() == '{' || c.body.front() == '[' || c.body.front() == '"'
                          ? jsonParse(c.body)
                          : Json(c.body);
        EXPECT_EQ(*e.body(), parsed);
      }
    }
  }
}

TEST(HttpClientHandle, ConflictCarriesTheServerItemAndItsVersion) {
  platform::HttpResponse response{409, "Conflict", {}, R"({"serverItem":{"id":"i1","version":7}})"};
  try {
    HttpClient::handle(response);
    FAIL();
  } catch (const ConflictError& e) {
    ASSERT_TRUE(e.serverItem());
    EXPECT_EQ(jsonStringify(*e.serverItem()), R"({"id":"i1","version":7})");
    // The version is copied from the server item into currentVersion.
    EXPECT_EQ(e.currentVersion(), Json(7));
  }
  // Same 409 status but no serverItem, so neither field is set.
  response.body = R"({"message":"x"})";
  try {
    HttpClient::handle(response);
    FAIL();
  } catch (const ConflictError& e) {
    EXPECT_EQ(e.serverItem(), std::nullopt);
    EXPECT_EQ(e.currentVersion(), std::nullopt);
  }
}

TEST(ApiErrors, KindsCarryTheirFixedFields) {
  // Without arguments, the message defaults to "Unauthorized".
  UnauthorizedError defaulted;
  EXPECT_STREQ(defaulted.what(), "Unauthorized");
  EXPECT_EQ(defaulted.status(), 401);
  MfaRequiredError mfa("mfa-tok");
  EXPECT_STREQ(mfa.what(), "MFA required");
  EXPECT_STREQ(mfa.name(), "MfaRequiredError");
  // MfaRequiredError reports status 200 and carries no body.
  EXPECT_EQ(mfa.status(), 200);
  EXPECT_EQ(mfa.code(), "mfa_required");
  EXPECT_EQ(mfa.body(), std::nullopt);
  EXPECT_EQ(mfa.mfaToken(), "mfa-tok");
  const Error& asError = mfa;
  // name() is virtual, so the kind's own name shows through a base reference.
  EXPECT_STREQ(asError.name(), "MfaRequiredError");
}
