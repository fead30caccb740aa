/*
 * Tests the storage layer against one shared fake shell. ShellSecureStore turns each get, set,
 * list, remove and clear into a named shell command with JSON arguments, which FakeShellBridge
 * records. KeychainTokenStorage keeps a TokenSet as three entries in that store. makeTokenStorage
 * and DeviceMemory choose between the shell store and storage outside it by checking
 * shell->inShell. initDesktopLockBridge subscribes to lock events. Each coroutine runs to
 * completion on a fake-time EventLoop, and entries() exposes the fake's map, so tests can see
 * exactly what each component wrote.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "api/device_store.h"
#include "api/keychain_token_storage.h"
#include "api/shell_secure_store.h"
#include "async/event_loop.h"
#include "testing/fake_platform.h"

using namespace brevane;
using namespace brevane::api;
using brevane::testing::FakeShellBridge;
using brevane::testing::MemoryKeyValueStore;

namespace {

// Members are initialized in declaration order, so shell exists before secure wraps it, and secure
// exists before keychain and memory receive it.
class StorageTest : public ::testing::Test {
 protected:
  async::EventLoop loop{async::EventLoop::Time::Fake};
  std::shared_ptr<FakeShellBridge> shell = std::make_shared<FakeShellBridge>();
  std::shared_ptr<ShellSecureStore> secure = std::make_shared<ShellSecureStore>(shell);
  std::shared_ptr<MemoryKeyValueStore> local = std::make_shared<MemoryKeyValueStore>();
  KeychainTokenStorage keychain{secure};
  DeviceMemory memory{shell, secure, local};

  // Returns a reference to the fake store's map, so tests can seed, wipe or inspect entries
  // without going through the component under test.
  std::map<std::string, std::string>& entries() { return shell->store.entries; }
};

}  // namespace

TEST_F(StorageTest, SecureStoreSendsTheShellCommandsWithTheirArgumentNames) {
  loop.runTask(secure->set("email", "a@b.c"));
  EXPECT_EQ(loop.runTask(secure->get("email")), "a@b.c");
  EXPECT_EQ(loop.runTask(secure->get("deviceId")), std::nullopt);
  EXPECT_EQ(loop.runTask(secure->list()), (std::vector<std::string>{"email"}));
  loop.runTask(secure->remove("email"));
  loop.runTask(secure->clear());
  std::vector<std::string> sent;
  // Flattens each recorded command and its arguments into one string, so a single assertion checks
  // order, command names and argument names together; list and clear send an empty object.
  for (auto& [command, args] : shell->commands) sent.push_back(command + " " + jsonStringify(args));
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"(secure_set {"key":"email","value":"a@b.c"})",
                      R"(secure_get {"key":"email"})", R"(secure_get {"key":"deviceId"})",
                      "secure_list {}", R"(secure_delete {"key":"email"})", "secure_clear {}"}));
}

TEST_F(StorageTest, SecureStoreRejectionReachesTheCaller) {
  // Setting a failure on the fake makes every store command fail with this text, and the test
  // checks that the text reaches the caller unchanged as an Error.
  shell->store.failure = "secure_store: key 'x' is not an allowed secret name";
  try {
    loop.runTask(secure->get("x"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "secure_store: key 'x' is not an allowed secret name");
  }
}

TEST_F(StorageTest, KeychainWritesReadsAndClearsTheThreeEntries) {
  // The expiry is written as plain integer text, so 1700000900000.0 is stored as "1700000900000".
  loop.runTask(keychain.setTokens({"acc", "ref", 1700000900000.0}));
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{{"accessExpiresAt", "1700000900000"},
                                                           {"accessToken", "acc"},
                                                           {"refreshToken", "ref"}}));
  EXPECT_EQ(loop.runTask(keychain.getTokens()), (TokenSet{"acc", "ref", 1700000900000.0}));

  // Non-token entries are seeded so the test can show that clear removes only the three token
  // keys.
  entries()["secretKey"] = "A3-X";
  entries()["email"] = "a@b.c";
  entries()["deviceId"] = "d";
  loop.runTask(keychain.clear());
  EXPECT_EQ(entries(), (std::map<std::string, std::string>{
                           {"deviceId", "d"}, {"email", "a@b.c"}, {"secretKey", "A3-X"}}));
  EXPECT_EQ(loop.runTask(keychain.getTokens()), std::nullopt);
}

TEST_F(StorageTest, KeychainReadEdgeCases) {
  struct Case {
    std::map<std::string, std::string> stored;
    std::optional<TokenSet> expected;
  };
  // A missing or empty expiry reads as 0, and " 12 " is trimmed to 12. A missing token, or an
  // empty access token, yields no TokenSet at all.
  const std::vector<Case> cases = {
      {{{"accessToken", "a"}, {"refreshToken", "r"}}, TokenSet{"a", "r", 0}},
      {{{"accessToken", "a"}, {"refreshToken", "r"}, {"accessExpiresAt", ""}},
       TokenSet{"a", "r", 0}},
      {{{"accessToken", "a"}, {"refreshToken", "r"}, {"accessExpiresAt", " 12 "}},
       TokenSet{"a", "r", 12}},
      {{{"accessToken", "a"}}, std::nullopt},
      {{{"refreshToken", "r"}, {"accessExpiresAt", "5"}}, std::nullopt},
      {{{"accessToken", ""}, {"refreshToken", "r"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    entries() = c.stored;
    EXPECT_EQ(loop.runTask(keychain.getTokens()), c.expected) << jsonStringify(Json(c.stored));
  }
  // Non-numeric expiry text does not reject the set; the expiry comes back as NaN instead.
  entries() = {{"accessToken", "a"}, {"refreshToken", "r"}, {"accessExpiresAt", "soon"}};
  EXPECT_TRUE(std::isnan(loop.runTask(keychain.getTokens())->accessExpiresAt));
  // The three reads go out together.
  shell->commands.clear();
  loop.runTask(keychain.getTokens());
  EXPECT_EQ(shell->commands.size(), 3u);
}

// Each of the three operations rethrows the store failure rather than reporting an empty result.
TEST_F(StorageTest, KeychainFailurePropagates) {
  shell->store.failure = "store locked";
  EXPECT_THROW(loop.runTask(keychain.getTokens()), Error);
  EXPECT_THROW(loop.runTask(keychain.setTokens({"a", "r", 0})), Error);
  EXPECT_THROW(loop.runTask(keychain.clear()), Error);
}

TEST_F(StorageTest, TokenStorageIsChosenByTheShellsPresence) {
  auto desktop = makeTokenStorage(*shell, secure);
  loop.runTask(desktop->setTokens({"a", "r", 1}));
  EXPECT_EQ(entries().count("accessToken"), 1u);
  // With inShell false the factory returns a storage that keeps tokens without writing any shell
  // entry, yet reads them back and clears them.
  shell->inShell = false;
  entries().clear();
  auto browser = makeTokenStorage(*shell, secure);
  loop.runTask(browser->setTokens({"a", "r", 1}));
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(loop.runTask(browser->getTokens()), (TokenSet{"a", "r", 1}));
  loop.runTask(browser->clear());
  EXPECT_EQ(loop.runTask(browser->getTokens()), std::nullopt);
}

TEST_F(StorageTest, DesktopDeviceStoreKeepsItsEntries) {
  DesktopDeviceStore store(secure);
  loop.runTask(store.rememberSecretKey("  Ann@Example.COM\n", "A3-ABCDEF"));
  loop.runTask(store.rememberDeviceId("dev-1"));
  EXPECT_EQ(entries(),
            (std::map<std::string, std::string>{
                {"deviceId", "dev-1"}, {"email", "ann@example.com"}, {"secretKey", "A3-ABCDEF"}}));
  EXPECT_EQ(loop.runTask(store.rememberedEmail()), "ann@example.com");
  EXPECT_EQ(loop.runTask(store.rememberedSecretKey()), "A3-ABCDEF");
  loop.runTask(keychain.setTokens({"a", "r", 0}));
  // forget also removes the token entries the keychain wrote, and it ends with a secure_clear
  // command rather than per-key deletes.
  loop.runTask(store.forget());
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(shell->commands.back().first, "secure_clear");
}

TEST_F(StorageTest, DeviceMemoryUsesTheCredentialStoreOnTheDesktop) {
  // Lowercasing reaches non-ASCII letters ("ÉVA" becomes "éva"), and the desktop path never
  // touches the local store.
  loop.runTask(memory.rememberDevice(" ÉVA@Example.com ", "A3-KEY"));
  EXPECT_EQ(entries()["email"], "éva@example.com");
  EXPECT_EQ(entries()["secretKey"], "A3-KEY");
  EXPECT_TRUE(local->entries.empty());
  EXPECT_EQ(loop.runTask(memory.recallEmail()), "éva@example.com");
  EXPECT_EQ(loop.runTask(memory.recallSecretKey()), "A3-KEY");
  // keychain.clear deletes only the token keys, so the remembered secret key survives a token
  // wipe.
  loop.runTask(keychain.clear());
  EXPECT_EQ(loop.runTask(memory.recallSecretKey()), "A3-KEY");
}

TEST_F(StorageTest, DeviceMemoryUsesLocalStorageInABrowser) {
  shell->inShell = false;
  loop.runTask(memory.rememberDevice(" ÉVA@Example.com ", "A3-KEY"));
  // In a browser the values go to local storage under keys prefixed "orv.device.", and no shell
  // command is sent.
  EXPECT_EQ(local->entries,
            (std::map<std::string, std::string>{{"orv.device.email", "éva@example.com"},
                                                {"orv.device.secretKey", "A3-KEY"}}));
  EXPECT_TRUE(shell->commands.empty());
  EXPECT_EQ(loop.runTask(memory.recallEmail()), "éva@example.com");
  EXPECT_EQ(loop.runTask(memory.recallSecretKey()), "A3-KEY");
  // The choice is made on every call.
  shell->inShell = true;
  // After switching back to the shell, recall reads the empty secure store and ignores the values
  // still in local storage.
  EXPECT_EQ(loop.runTask(memory.recallEmail()), std::nullopt);
}

// A store failure, a local storage failure and a null local store all leave remember silent and
// make recall return nothing.
TEST_F(StorageTest, DeviceMemorySwallowsEveryFailure) {
  shell->store.failure = "store locked";
  loop.runTask(memory.rememberDevice("a@b.c", "K"));
  EXPECT_EQ(loop.runTask(memory.recallEmail()), std::nullopt);
  EXPECT_EQ(loop.runTask(memory.recallSecretKey()), std::nullopt);
  shell->inShell = false;
  local->failure = "SecurityError: storage disabled";
  loop.runTask(memory.rememberDevice("a@b.c", "K"));
  EXPECT_EQ(loop.runTask(memory.recallEmail()), std::nullopt);
  DeviceMemory withoutLocal(shell, secure, nullptr);
  loop.runTask(withoutLocal.rememberDevice("a@b.c", "K"));
  EXPECT_EQ(loop.runTask(withoutLocal.recallSecretKey()), std::nullopt);
}

TEST_F(StorageTest, LockBridgeCallsBackOnEveryLockEvent) {
  int locks = 0;
  // Registers exactly one listener and returns a function that removes it.
  auto stop = initDesktopLockBridge(*shell, [&] { ++locks; });
  EXPECT_EQ(shell->listenerCount(), 1u);
  shell->emit("orv://lock");
  // Events with other names do not trigger the callback.
  shell->emit("orv://other");
  shell->emit("orv://lock");
  EXPECT_EQ(locks, 2);
  stop();
  // A second stop call is harmless; the listener count stays at zero.
  stop();
  shell->emit("orv://lock");
  EXPECT_EQ(locks, 2);
  EXPECT_EQ(shell->listenerCount(), 0u);

  shell->inShell = false;
  // Outside the shell no listener is registered, and the returned function does nothing.
  auto nothing = initDesktopLockBridge(*shell, [&] { ++locks; });
  EXPECT_EQ(shell->listenerCount(), 0u);
  nothing();
  shell->emit("orv://lock");
  EXPECT_EQ(locks, 2);
}
