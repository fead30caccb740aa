// Vaults, items and sync over HTTP: answer shapes, versions, revisions, soft delete.
#include <gtest/gtest.h>

#include <regex>

#include "server_process.h"

using namespace brevane;
using namespace brevane::server::testing;

namespace {

const std::regex kIsoTime(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");

class VaultTest : public ::testing::Test {
 protected:
  TempDir dir;
  ServerProcess server{dir.path(), memoryServerArgs()};
  Api api{server.port()};
  Account a = registerAccount(api);

  Json createVault(int position = 0) {
    auto r = api.post("/v1/vaults",
                      Json{{"nameCt", fakeEnvelope("name")},
                           {"keyWrapped", fakeEnvelope("key")},
                           {"position", position}},
                      a.accessToken);
    EXPECT_EQ(r.status, 201) << jsonStringify(r.body);
    return r.body;
  }
  Json createItem(const Json& vault, const std::string& category = "login") {
    auto r = api.post(
        "/v1/items",
        Json{{"vaultId", vault["id"]}, {"category", category}, {"contentCt", fakeEnvelope("item")}},
        a.accessToken);
    EXPECT_EQ(r.status, 201) << jsonStringify(r.body);
    return r.body;
  }
  std::int64_t revision() {
    return api.get("/v1/sync?since=0", a.accessToken).body["revision"].get<std::int64_t>();
  }
};

}  // namespace

TEST_F(VaultTest, CreateVaultAnswersTheRecord) {
  Json body{{"nameCt", fakeEnvelope("n")}, {"keyWrapped", fakeEnvelope("k")}, {"position", 0}};
  auto r = api.post("/v1/vaults", body, a.accessToken);
  ASSERT_EQ(r.status, 201);
  EXPECT_TRUE(r.body["id"].is_string());
  EXPECT_EQ(r.body["nameCt"], body["nameCt"]);
  EXPECT_EQ(r.body["keyWrapped"], body["keyWrapped"]);
  EXPECT_EQ(r.body["position"], 0);
  EXPECT_EQ(r.body["revision"], 1);
  EXPECT_TRUE(r.body["deletedAt"].is_null());

  auto list = api.get("/v1/vaults", a.accessToken);
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.body["vaults"].size(), 1u);
  EXPECT_EQ(list.body["vaults"][0], r.body);
}

TEST_F(VaultTest, RenameAndDeleteVault) {
  auto v = createVault();
  auto item = createItem(v);
  std::string nameCt = fakeEnvelope("renamed");
  auto renamed = api.patch("/v1/vaults/" + v["id"].get<std::string>(), Json{{"nameCt", nameCt}},
                           a.accessToken);
  ASSERT_EQ(renamed.status, 200);
  EXPECT_EQ(renamed.body["nameCt"], nameCt);
  EXPECT_GT(renamed.body["revision"], item["revision"]);

  auto deleted = api.del("/v1/vaults/" + v["id"].get<std::string>(), a.accessToken);
  ASSERT_EQ(deleted.status, 200);
  EXPECT_TRUE(std::regex_match(deleted.body["deletedAt"].get<std::string>(), kIsoTime));
  EXPECT_EQ(api.get("/v1/vaults", a.accessToken).body["vaults"].size(), 0u);
  EXPECT_EQ(api.get("/v1/vaults?includeDeleted=true", a.accessToken).body["vaults"].size(), 1u);
  // Its items went to Recently Deleted with it, in the same revision.
  auto gone = api.get("/v1/items/" + item["id"].get<std::string>(), a.accessToken);
  EXPECT_FALSE(gone.body["deletedAt"].is_null());
  EXPECT_EQ(gone.body["revision"], deleted.body["revision"]);
  // A deleted vault takes no new items, no rename; restoring its item is refused.
  EXPECT_EQ(api.post("/v1/items", Json{{"vaultId", v["id"]}, {"contentCt", fakeEnvelope()}},
                     a.accessToken)
                .status,
            404);
  EXPECT_EQ(
      api.patch("/v1/vaults/" + v["id"].get<std::string>(), Json{{"nameCt", nameCt}}, a.accessToken)
          .status,
      404);
  EXPECT_EQ(api.post("/v1/items/" + item["id"].get<std::string>() + "/restore", Json::object(),
                     a.accessToken)
                .status,
            409);
}

TEST_F(VaultTest, CreateItemAnswersVersionOneAndTimes) {
  auto v = createVault();
  auto i = createItem(v, "password");
  EXPECT_TRUE(i["id"].is_string());
  EXPECT_EQ(i["vaultId"], v["id"]);
  EXPECT_EQ(i["category"], "password");
  EXPECT_EQ(i["version"], 1);
  EXPECT_EQ(i["revision"], 2);
  EXPECT_TRUE(std::regex_match(i["createdAt"].get<std::string>(), kIsoTime));
  EXPECT_EQ(i["createdAt"], i["updatedAt"]);
  EXPECT_TRUE(i["deletedAt"].is_null());
  EXPECT_EQ(api.get("/v1/items/" + i["id"].get<std::string>(), a.accessToken).body, i);
}

TEST_F(VaultTest, UpdateNeedsTheCurrentVersionInIfMatch) {
  auto i = createItem(createVault());
  std::string path = "/v1/items/" + i["id"].get<std::string>();
  Json body{{"contentCt", fakeEnvelope("v2")}, {"category", "login"}};

  auto missing = api.put(path, body, a.accessToken, "");
  EXPECT_EQ(missing.status, 428);
  auto ok = api.put(path, body, a.accessToken, "1");
  ASSERT_EQ(ok.status, 200) << jsonStringify(ok.body);
  EXPECT_EQ(ok.body["version"], 2);
  EXPECT_EQ(ok.body["contentCt"], body["contentCt"]);
  EXPECT_GT(ok.body["revision"], i["revision"]);

  auto stale = api.put(path, Json{{"contentCt", fakeEnvelope("v3")}}, a.accessToken, "1");
  ASSERT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["code"], "version_conflict");
  EXPECT_EQ(stale.body["serverItem"], ok.body) << "the conflict carries the server's copy";
  EXPECT_EQ(stale.body["currentVersion"], 2);
  EXPECT_EQ(api.put(path, body, a.accessToken, "\"2\"").status, 200) << "entity-tag form";
  EXPECT_EQ(api.put(path, body, a.accessToken, "three").status, 400);
}

TEST_F(VaultTest, DeleteAndRestoreItem) {
  auto i = createItem(createVault());
  std::string path = "/v1/items/" + i["id"].get<std::string>();
  auto del = api.del(path, a.accessToken);
  ASSERT_EQ(del.status, 200);
  EXPECT_TRUE(std::regex_match(del.body["deletedAt"].get<std::string>(), kIsoTime));
  EXPECT_EQ(api.get("/v1/items", a.accessToken).body["items"].size(), 0u);
  EXPECT_EQ(api.get("/v1/items?includeDeleted=true", a.accessToken).body["items"].size(), 1u);
  auto restored = api.post(path + "/restore", Json::object(), a.accessToken);
  ASSERT_EQ(restored.status, 200);
  EXPECT_TRUE(restored.body["deletedAt"].is_null());
  EXPECT_GT(restored.body["revision"], del.body["revision"]);
  EXPECT_GT(restored.body["version"], del.body["version"]);
}

TEST_F(VaultTest, ListItemsFiltersByVault) {
  auto v1 = createVault(0);
  auto v2 = createVault(1);
  createItem(v1);
  createItem(v1);
  createItem(v2);
  EXPECT_EQ(api.get("/v1/items", a.accessToken).body["items"].size(), 3u);
  auto only = api.get("/v1/items?vaultId=" + v1["id"].get<std::string>(), a.accessToken);
  ASSERT_EQ(only.body["items"].size(), 2u);
  for (auto& i : only.body["items"]) EXPECT_EQ(i["vaultId"], v1["id"]);
}

TEST_F(VaultTest, SyncAnswersEverythingChangedSinceARevision) {
  auto empty = api.get("/v1/sync", a.accessToken);
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body["revision"], 0);
  EXPECT_EQ(empty.body["vaults"].size(), 0u);
  EXPECT_EQ(empty.body["items"].size(), 0u);

  auto v = createVault();
  auto i1 = createItem(v);
  auto i2 = createItem(v);
  std::int64_t mark = revision();
  EXPECT_EQ(mark, 3);
  api.put("/v1/items/" + i1["id"].get<std::string>(), Json{{"contentCt", fakeEnvelope()}},
          a.accessToken, "1");
  api.del("/v1/items/" + i2["id"].get<std::string>(), a.accessToken);

  auto since = api.get("/v1/sync?since=" + std::to_string(mark), a.accessToken);
  ASSERT_EQ(since.status, 200);
  EXPECT_EQ(since.body["revision"], 5);
  EXPECT_EQ(since.body["vaults"].size(), 0u);
  ASSERT_EQ(since.body["items"].size(), 2u);
  EXPECT_EQ(since.body["items"][0]["id"], i1["id"]);
  EXPECT_EQ(since.body["items"][1]["id"], i2["id"]);
  EXPECT_FALSE(since.body["items"][1]["deletedAt"].is_null()) << "deleted ones included";

  auto all = api.get("/v1/sync?since=0", a.accessToken);
  EXPECT_EQ(all.body["vaults"].size(), 1u);
  EXPECT_EQ(all.body["items"].size(), 2u);
  auto none = api.get("/v1/sync?since=5", a.accessToken);
  EXPECT_EQ(none.body["items"].size(), 0u);
  EXPECT_EQ(api.get("/v1/sync?since=-1", a.accessToken).status, 400);
  EXPECT_EQ(api.get("/v1/sync?since=abc", a.accessToken).status, 400);
}

TEST_F(VaultTest, UnknownIdsAre404) {
  auto v = createVault();
  for (auto [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"GET", "/v1/items/nope"},
                                                        {"DELETE", "/v1/items/nope"},
                                                        {"POST", "/v1/items/nope/restore"},
                                                        {"DELETE", "/v1/vaults/nope"},
                                                        {"PATCH", "/v1/vaults/nope"}}) {
    auto r =
        api.request(method, path, jsonStringify(Json{{"nameCt", fakeEnvelope()}}), a.accessToken);
    EXPECT_EQ(r.status, 404) << method << " " << path;
    EXPECT_EQ(r.body["code"], "not_found");
  }
  EXPECT_EQ(
      api.put("/v1/items/nope", Json{{"contentCt", fakeEnvelope()}}, a.accessToken, "1").status,
      404);
  EXPECT_EQ(
      api.post("/v1/items", Json{{"vaultId", "nope"}, {"contentCt", fakeEnvelope()}}, a.accessToken)
          .status,
      404);
}
