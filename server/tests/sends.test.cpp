// One-time secrets over HTTP: create, meta, view, limits, expiry, purge and the outbox.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>

#include "server_process.h"

using namespace brevane;
using namespace brevane::server::testing;

namespace {

Json sendBody(const std::string& blob, int maxViews = 2, int expires = 3600) {
  return Json{{"blob", blob},
              {"maxViews", maxViews},
              {"expiresInSeconds", expires},
              {"passphraseProtected", false}};
}

// Runs one statement on the server's database file from outside (WAL allows it).
std::string sqlOne(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  sqlite3_open(db.c_str(), &h);
  sqlite3_busy_timeout(h, 5000);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

class SendTest : public ::testing::Test {
 protected:
  TempDir dir;
  ServerProcess server{dir.path(), {"--no-access-log", "--rate-limit", "100000"}};
  Api api{server.port()};
  std::string db = dir.path() + "/brevane.db";
};

}  // namespace

TEST_F(SendTest, MetaNeverSpendsAViewAndViewSpendsExactlyOne) {
  std::string blob = fakeEnvelope();
  auto made = api.post("/v1/sends", sendBody(blob, 2));
  ASSERT_EQ(made.status, 201);
  std::string id = made.body["id"].get<std::string>();
  EXPECT_TRUE(std::regex_match(made.body["expiresAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  for (int i = 0; i < 3; ++i) {
    auto meta = api.get("/v1/sends/" + id + "/meta");
    ASSERT_EQ(meta.status, 200);
    EXPECT_EQ(meta.body["exists"], true);
    EXPECT_EQ(meta.body["consumed"], false);
    EXPECT_EQ(meta.body["viewsRemaining"], 2);
    EXPECT_EQ(meta.body["expiresAt"], made.body["expiresAt"]);
    EXPECT_EQ(meta.body["passphraseProtected"], false);
  }
  auto first = api.post("/v1/sends/" + id + "/view", Json::object());
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body["blob"], blob);
  EXPECT_EQ(first.body["viewsRemaining"], 1);
  EXPECT_EQ(api.get("/v1/sends/" + id + "/meta").body["viewsRemaining"], 1);
  auto second = api.post("/v1/sends/" + id + "/view", Json::object());
  EXPECT_EQ(second.body["viewsRemaining"], 0);
  EXPECT_EQ(sqlOne(db, "SELECT length(blob) FROM sends WHERE id = '" + id + "'"), "0")
      << "a consumed blob is purged at once";
  auto gone = api.post("/v1/sends/" + id + "/view", Json::object());
  EXPECT_EQ(gone.status, 410);
  EXPECT_EQ(gone.body["code"], "gone");
  EXPECT_EQ(api.get("/v1/sends/" + id + "/meta").status, 410);
  EXPECT_EQ(api.get("/v1/sends/unknown-id/meta").status, 404);
  EXPECT_EQ(api.post("/v1/sends/unknown-id/view", Json::object()).status, 404);
}

TEST_F(SendTest, ExpiredSecretsAre410AndTheirBlobsArePurged) {
  auto made = api.post("/v1/sends", sendBody(fakeEnvelope(), 3, 300));
  std::string id = made.body["id"].get<std::string>();
  // Let the secret's time run out by moving its expiry into the past.
  sqlOne(db,
         "UPDATE sends SET expires_at = expires_at - 301000 WHERE id = '" + id + "' RETURNING 1");
  EXPECT_EQ(api.get("/v1/sends/" + id + "/meta").status, 410);
  EXPECT_EQ(api.post("/v1/sends/" + id + "/view", Json::object()).status, 410);
  EXPECT_NE(sqlOne(db, "SELECT length(blob) FROM sends WHERE id = '" + id + "'"), "0");
  server.stop();
  // The purge runs at start-up and every minute after.
  ServerProcess again(dir.path(), {"--no-access-log"});
  Api api2(again.port());
  EXPECT_EQ(api2.get("/v1/health").status, 200);
  EXPECT_EQ(sqlOne(db, "SELECT length(blob) FROM sends WHERE id = '" + id + "'"), "0");
  EXPECT_EQ(api2.get("/v1/sends/" + id + "/meta").status, 410);
}

TEST_F(SendTest, CreateChecksItsFields) {
  // A 100 KiB secret, sealed and base64url-encoded, fits.
  auto fits = api.post("/v1/sends", sendBody(fakeEnvelope(std::string(137 * 1024, 'A'))));
  EXPECT_EQ(fits.status, 201);
  EXPECT_EQ(api.post("/v1/sends", sendBody(fakeEnvelope(std::string(300 * 1024, 'A')))).status,
            413);
  for (int views : {0, 11, -1})
    EXPECT_EQ(api.post("/v1/sends", sendBody(fakeEnvelope(), views)).status, 400);
  for (int views : {1, 10})
    EXPECT_EQ(api.post("/v1/sends", sendBody(fakeEnvelope(), views)).status, 201);
  for (int expires : {0, 60, 301, 604801})
    EXPECT_EQ(api.post("/v1/sends", sendBody(fakeEnvelope(), 1, expires)).status, 400);
  for (int expires : {300, 3600, 86400, 604800})
    EXPECT_EQ(api.post("/v1/sends", sendBody(fakeEnvelope(), 1, expires)).status, 201);
  EXPECT_EQ(api.post("/v1/sends", sendBody("not an envelope")).status, 400);
  Json notify = sendBody(fakeEnvelope());
  notify["notifyEmail"] = "not-an-email";
  EXPECT_EQ(api.post("/v1/sends", notify).status, 400);
  Json stale = sendBody(fakeEnvelope());
  auto withStaleToken = api.post("/v1/sends", stale, "expired-or-unknown-token");
  EXPECT_EQ(withStaleToken.status, 201) << "a stale token does not block an anonymous send";
}

TEST_F(SendTest, NotifyEmailQueuesAnOutboxMessagePerView) {
  Json body = sendBody(fakeEnvelope(), 2);
  body["notifyEmail"] = "Sender@Example.org";
  auto made = api.post("/v1/sends", body);
  ASSERT_EQ(made.status, 201);
  std::string id = made.body["id"].get<std::string>();
  EXPECT_EQ(sqlOne(db, "SELECT count(*) FROM outbox"), "0");
  api.get("/v1/sends/" + id + "/meta");
  EXPECT_EQ(sqlOne(db, "SELECT count(*) FROM outbox"), "0") << "meta is not an opening";
  api.post("/v1/sends/" + id + "/view", Json::object());
  EXPECT_EQ(sqlOne(db, "SELECT recipient || ' ' || send_id || ' ' || views_remaining FROM outbox"),
            "sender@example.org " + id + " 1");
  EXPECT_NE(sqlOne(db, "SELECT created_at FROM outbox"), "");
  EXPECT_EQ(sqlOne(db, "SELECT sent_at IS NULL FROM outbox"), "1");
}
