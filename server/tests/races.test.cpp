// Concurrent requests: optimistic item versions and single-view secrets hold under races.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server_process.h"

using namespace brevane;
using namespace brevane::server::testing;

TEST(Races, FiftyParallelUpdatesWithOneVersionGiveOneSuccess) {
  TempDir dir;
  ServerProcess server(dir.path(), memoryServerArgs({"--threads", "16"}));
  Api api(server.port());
  auto a = registerAccount(api);
  auto vault =
      api.post("/v1/vaults",
               Json{{"nameCt", fakeEnvelope()}, {"keyWrapped", fakeEnvelope()}, {"position", 0}},
               a.accessToken)
          .body;
  auto item = api.post("/v1/items", Json{{"vaultId", vault["id"]}, {"contentCt", fakeEnvelope()}},
                       a.accessToken)
                  .body;
  std::string path = "/v1/items/" + item["id"].get<std::string>();

  std::atomic<int> ok{0}, conflict{0}, other{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 50; ++i) {
    threads.emplace_back([&, i] {
      Api mine(server.port());
      while (!go) std::this_thread::yield();
      auto r =
          mine.put(path, Json{{"contentCt", fakeEnvelope(std::to_string(i))}}, a.accessToken, "1");
      if (r.status == 200)
        ++ok;
      else if (r.status == 409 && r.body["serverItem"]["version"] == 2)
        ++conflict;
      else {
        ++other;
        ADD_FAILURE() << "status " << r.status << " " << jsonStringify(r.body) << r.transportError;
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(conflict, 49);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(api.get(path, a.accessToken).body["version"], 2);
}

TEST(Races, TwoParallelViewsOfAOneViewSecretGiveOneBlob) {
  TempDir dir;
  ServerProcess server(dir.path(), memoryServerArgs());
  Api api(server.port());
  for (int round = 0; round < 10; ++round) {
    std::string blob = fakeEnvelope();
    auto made = api.post("/v1/sends", Json{{"blob", blob},
                                           {"maxViews", 1},
                                           {"expiresInSeconds", 300},
                                           {"passphraseProtected", false}});
    ASSERT_EQ(made.status, 201);
    std::string path = "/v1/sends/" + made.body["id"].get<std::string>() + "/view";
    std::atomic<int> blobs{0}, gone{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&] {
        Api mine(server.port());
        while (!go) std::this_thread::yield();
        auto r = mine.post(path, Json::object());
        if (r.status == 200 && r.body["blob"] == blob) ++blobs;
        if (r.status == 410) ++gone;
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(blobs, 1) << "round " << round;
    EXPECT_EQ(gone, 1) << "round " << round;
  }
}
