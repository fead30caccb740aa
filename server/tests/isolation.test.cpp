// Two accounts on one server: neither can read, change, sync, revoke or view the other's.
#include <gtest/gtest.h>

#include "server_process.h"

using namespace brevane;
using namespace brevane::server::testing;

TEST(Isolation, AnAccountCannotReachAnotherAccountsRecords) {
  TempDir dir;
  ServerProcess server(dir.path(), memoryServerArgs());
  Api api(server.port());
  auto alice = registerAccount(api, "alice");
  auto bob = registerAccount(api, "bob");

  // Alice owns one vault holding one login item; Bob owns nothing.
  auto vault =
      api.post("/v1/vaults",
               Json{{"nameCt", fakeEnvelope()}, {"keyWrapped", fakeEnvelope()}, {"position", 0}},
               alice.accessToken)
          .body;
  auto item =
      api.post("/v1/items",
               Json{{"vaultId", vault["id"]}, {"category", "login"}, {"contentCt", fakeEnvelope()}},
               alice.accessToken)
          .body;
  std::string vaultPath = "/v1/vaults/" + vault["id"].get<std::string>();
  std::string itemPath = "/v1/items/" + item["id"].get<std::string>();
  // Alice's snapshot, compared at the end to show Bob's attempts changed nothing.
  auto before = api.get("/v1/sync?since=0", alice.accessToken).body;

  // Bob reads nothing of Alice's.
  EXPECT_EQ(api.get(itemPath, bob.accessToken).status, 404);
  EXPECT_EQ(api.get("/v1/items", bob.accessToken).body["items"].size(), 0u);
  EXPECT_EQ(api.get("/v1/items?vaultId=" + vault["id"].get<std::string>(), bob.accessToken)
                .body["items"]
                .size(),
            0u);
  EXPECT_EQ(api.get("/v1/vaults?includeDeleted=true", bob.accessToken).body["vaults"].size(), 0u);
  auto bobSync = api.get("/v1/sync?since=0", bob.accessToken).body;
  EXPECT_EQ(bobSync["vaults"].size(), 0u);
  EXPECT_EQ(bobSync["items"].size(), 0u);
  // Revision 0: Alice's writes do not move Bob's counter.
  EXPECT_EQ(bobSync["revision"], 0);
  EXPECT_EQ(api.get("/v1/audit", bob.accessToken).body["total"], 1) << "only his own sign-up";

  // Bob changes nothing of Alice's.
  EXPECT_EQ(api.put(itemPath, Json{{"contentCt", fakeEnvelope()}}, bob.accessToken, "1").status,
            404);
  EXPECT_EQ(api.del(itemPath, bob.accessToken).status, 404);
  EXPECT_EQ(api.post(itemPath + "/restore", Json::object(), bob.accessToken).status, 404);
  EXPECT_EQ(api.patch(vaultPath, Json{{"nameCt", fakeEnvelope()}}, bob.accessToken).status, 404);
  EXPECT_EQ(api.del(vaultPath, bob.accessToken).status, 404);
  // Creating an item in Alice's vault is refused as if the vault did not exist.
  EXPECT_EQ(api.post("/v1/items", Json{{"vaultId", vault["id"]}, {"contentCt", fakeEnvelope()}},
                     bob.accessToken)
                .status,
            404);
  // Renaming and revoking Alice's device by its id are refused the same way.
  EXPECT_EQ(
      api.patch("/v1/devices/" + alice.deviceId, Json{{"name", "pwned"}}, bob.accessToken).status,
      404);
  EXPECT_EQ(api.del("/v1/devices/" + alice.deviceId, bob.accessToken).status, 404);
  // Bob's device list holds only his own device.
  auto devices = api.get("/v1/devices", bob.accessToken).body["devices"];
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["id"], bob.deviceId);

  // Alice sees everything exactly as before, and her device still works.
  EXPECT_EQ(api.get("/v1/sync?since=0", alice.accessToken).body, before);
  auto aliceDevices = api.get("/v1/devices", alice.accessToken).body["devices"];
  ASSERT_EQ(aliceDevices.size(), 1u);
  EXPECT_NE(aliceDevices[0]["name"], "pwned");
  EXPECT_TRUE(aliceDevices[0]["revokedAt"].is_null());
}

TEST(Isolation, ASendCreatedBySomeoneIsOnlyViewedThroughItsId) {
  TempDir dir;
  ServerProcess server(dir.path(), memoryServerArgs());
  Api api(server.port());
  auto alice = registerAccount(api, "alice");
  auto made = api.post("/v1/sends",
                       Json{{"blob", fakeEnvelope()},
                            {"maxViews", 1},
                            {"expiresInSeconds", 300},
                            {"passphraseProtected", false}},
                       alice.accessToken);
  ASSERT_EQ(made.status, 201);
  std::string id = made.body["id"].get<std::string>();
  EXPECT_GE(id.size(), 22u) << "ids are unguessable";
  // A near id is unknown.
  std::string near = id;
  // Changes only the last character, to B if it was A and to A otherwise, so near always differs
  // from id.
  near.back() = near.back() == 'A' ? 'B' : 'A';
  // meta and view take no token: only the exact id reaches a send.
  EXPECT_EQ(api.get("/v1/sends/" + near + "/meta").status, 404);
  EXPECT_EQ(api.post("/v1/sends/" + near + "/view", Json::object()).status, 404);
  EXPECT_EQ(api.get("/v1/sends/" + id + "/meta").status, 200);
}
