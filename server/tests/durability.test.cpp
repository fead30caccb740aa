// What a server acknowledged survives kill -9 and a restart; a backup of a running server
// is a complete, working database.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "server_process.h"

using namespace brevane;
using namespace brevane::server::testing;

namespace {

// Arguments for a file-backed server: without --database the server picks its own database, and a
// high rate limit keeps repeated requests from being refused.
std::vector<std::string> fileServerArgs(const std::string& database = "") {
  std::vector<std::string> args{"--no-access-log", "--rate-limit", "100000"};
  if (!database.empty()) {
    args.push_back("--database");
    args.push_back(database);
  }
  return args;
}

// Logs in with only email and key and returns the access token, or an empty string when the answer
// has none, so later calls fail visibly.
std::string login(Api& api, const Account& a) {
  auto r = api.post("/v1/auth/login", Json{{"email", a.email}, {"authKey", a.authKey}});
  EXPECT_EQ(r.status, 200) << jsonStringify(r.body);
  return r.body.value("accessToken", "");
}

}  // namespace

TEST(Durability, AcknowledgedWritesSurviveKill9) {
  TempDir dir;
  Account a;
  Json synced;
  {
    ServerProcess server(dir.path(), fileServerArgs());
    Api api(server.port());
    a = registerAccount(api);
    auto vault =
        api.post("/v1/vaults",
                 Json{{"nameCt", fakeEnvelope()}, {"keyWrapped", fakeEnvelope()}, {"position", 0}},
                 a.accessToken)
            .body;
    for (int i = 0; i < 20; ++i) {
      auto r = api.post("/v1/items", Json{{"vaultId", vault["id"]}, {"contentCt", fakeEnvelope()}},
                        a.accessToken);
      ASSERT_EQ(r.status, 201);
    }
    synced = api.get("/v1/sync?since=0", a.accessToken).body;
    // The process is killed without a chance to shut down, so every write the server acknowledged
    // must already be on disk.
    server.killHard();
  }
  ServerProcess again(dir.path(), fileServerArgs());
  Api api(again.port());
  std::string token = login(api, a);
  auto after = api.get("/v1/sync?since=0", token).body;
  EXPECT_EQ(after, synced);
  EXPECT_EQ(after["items"].size(), 20u);
  // Revision 21: one for the vault and one for each of the 20 items.
  EXPECT_EQ(after["revision"], 21);
}

TEST(Durability, BackupOfARunningServerIsACompleteDatabase) {
  TempDir dir;
  ServerProcess server(dir.path(), fileServerArgs());
  Api api(server.port());
  auto a = registerAccount(api);
  auto vault =
      api.post("/v1/vaults",
               Json{{"nameCt", fakeEnvelope()}, {"keyWrapped", fakeEnvelope()}, {"position", 0}},
               a.accessToken);
  ASSERT_EQ(vault.status, 201);
  auto synced = api.get("/v1/sync?since=0", a.accessToken).body;

  std::string copy = dir.path() + "/copy.db";
  std::string cmd = std::string(BREVANE_SERVER_BIN) + " backup " + copy + " --data-dir " +
                    dir.path() + " > /dev/null";
  // Runs the backup subcommand against the live server's data directory; exit status 0 means
  // success.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(copy));
  // The server keeps running, and the copy serves the same account.
  EXPECT_EQ(api.get("/v1/health").status, 200);
  // A second server in the same directory, pointed at the copy with --database.
  ServerProcess fromCopy(dir.path(), fileServerArgs(copy));
  Api copyApi(fromCopy.port());
  std::string token = login(copyApi, a);
  EXPECT_EQ(copyApi.get("/v1/sync?since=0", token).body, synced);

  // A --database path that does not exist must give a nonzero exit status.
  std::string bad = std::string(BREVANE_SERVER_BIN) + " backup " + dir.path() +
                    "/x.db --database " + dir.path() + "/missing.db 2>/dev/null";
  EXPECT_NE(std::system(bad.c_str()), 0) << "a missing source is an error";
}
