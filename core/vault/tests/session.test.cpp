/*
 * Drives a VaultSession against a fake server and fake platform services, all on one fake-time
 * event loop. Advancing the loop fires timers to the millisecond, and runTask drives a task to
 * completion. The tests cover registration, unlock with and without a second factor, and auto-lock
 * timing with its stored setting. They also cover what locking clears and keeps, clipboard
 * clearing, periodic sync, item and vault operations, and conflict choices. makeSession can run
 * again over the same fakes, so a test can change stored settings before the session starts.
 */
#include <gtest/gtest.h>

#include "api/api_error.h"
#include "async/event_loop.h"
#include "common/error.h"
#include "testing/fake_platform.h"
#include "vault/item_state.h"
#include "vault/sealing.h"
#include "vault/templates.h"
#include "vault/tests/session_fakes.h"
#include "vault/vault_session.h"

namespace brevane::vault {
namespace {

using testing::FakeActivity;
using testing::FakeClipboard;
using testing::FakeNotifier;
using testing::FakeVaultServer;

class VaultSessionFake : public ::testing::Test {
 protected:
  void SetUp() override { makeSession(); }

  void makeSession() {
    SessionServices s;
    // The API client shares the token store, the fake server and the loop with the session, so
    // tests see the tokens the session obtains through tokens.
    s.api = std::make_shared<api::VaultApiClient>(
        api::VaultApiClientOptions{"https://vault.test", tokens, server, "/v1", loop});
    s.tokenStorage = tokens;
    s.clock = loop;
    s.clipboard = clipboard;
    s.notifier = notifier;
    s.localStorage = storage;
    s.shell = shell;
    s.activity = activity;
    s.userAgent = "Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0";
    s.pageOrigin = "https://app.test";
    // create is called with every service set, and each call replaces the previous session object
    // held by the fixture.
    session = VaultSession::create(std::move(s));
  }
  RegisterResult registerAccount() {
    // The address carries surrounding spaces and mixed case, and the results expect it trimmed and
    // lowercased.
    return loop->runTask(session->registerAccount("  Ann@Example.COM ", "correct horse"));
  }
  double elapsedMs() const { return loop->nowMs() - start; }

  // loop is declared first because server and start are initialised from it, and members
  // initialise in declaration order.
  std::shared_ptr<async::EventLoop> loop =
      std::make_shared<async::EventLoop>(async::EventLoop::Time::Fake);
  double start = loop->nowMs();
  std::shared_ptr<FakeVaultServer> server = std::make_shared<FakeVaultServer>(*loop);
  std::shared_ptr<api::MemoryTokenStorage> tokens = std::make_shared<api::MemoryTokenStorage>();
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  std::shared_ptr<brevane::testing::MemoryKeyValueStore> storage =
      std::make_shared<brevane::testing::MemoryKeyValueStore>();
  std::shared_ptr<brevane::testing::FakeShellBridge> shell =
      std::make_shared<brevane::testing::FakeShellBridge>();
  std::shared_ptr<FakeActivity> activity = std::make_shared<FakeActivity>();
  std::shared_ptr<VaultSession> session;
};

TEST_F(VaultSessionFake, AutoLockChoiceReadAtStart) {
  const std::vector<std::pair<std::optional<std::string>, int>> cases = {
      {"7", 15}, {"abc", 15}, {std::nullopt, 15}, {"60", 60}, {"1", 1}, {"5", 5}, {"", 15}};
  for (const auto& [stored, minutes] : cases) {
    storage->entries.clear();
    if (stored) storage->entries["orv.autolock.minutes"] = *stored;
    makeSession();
    EXPECT_EQ(session->autoLockMinutes(), minutes) << stored.value_or("(none)");
  }
  // A store whose reads fail also gives the default, so starting a session does not depend on
  // storage working.
  storage->failure = "storage disabled";
  makeSession();
  EXPECT_EQ(session->autoLockMinutes(), 15);
}

TEST_F(VaultSessionFake, RegisterUnlocksWithFirstVault) {
  int changes = 0;
  session->subscribe([&] { ++changes; });
  const RegisterResult r = registerAccount();
  EXPECT_EQ(r.email, "ann@example.com");
  EXPECT_EQ(r.signInAddress, "https://app.test");
  EXPECT_FALSE(r.secretKey.empty());
  EXPECT_STREQ(session->lockState(), "unlocked");
  EXPECT_EQ(session->email(), "ann@example.com");
  EXPECT_EQ(session->currentDeviceId(), "dev-1");
  ASSERT_EQ(session->vaults().size(), 1u);
  EXPECT_EQ(session->vaults()[0].name, "Personal");
  EXPECT_GT(changes, 0);
  // The name was sealed again for the real id: it opens without the fallback.
  EXPECT_EQ(openVaultName(server->vault("v1")["nameCt"].get<std::string>(),
                          session->vaults()[0].key, "v1"),
            "Personal");
  // Registration takes exactly three calls: create the account, create the first vault, then patch
  // that vault with its name sealed again for the assigned id.
  EXPECT_EQ(server->paths, (std::vector<std::string>{"POST /v1/auth/register", "POST /v1/vaults",
                                                     "PATCH /v1/vaults/v1"}));
}

TEST_F(VaultSessionFake, AutoLockAfterInactivityAndActivityPostponesIt) {
  session->setAutoLockMinutes(1);
  // The choice is written to storage at once as the minute count in text.
  EXPECT_EQ(storage->entries["orv.autolock.minutes"], "1");
  registerAccount();
  EXPECT_EQ(activity->events, ACTIVITY_EVENTS);
  // Trace with a one-minute limit: activity at 50 s restarts the countdown, so the lock lands at
  // 50 + 60 = 110 s instead of 60 s.
  loop->advance(50'000);
  activity->fire();  // a key press at 50 s
  loop->advance(59'000);
  EXPECT_STREQ(session->lockState(), "unlocked");  // 109 s
  loop->advance(1'000);
  EXPECT_STREQ(session->lockState(), "locked");  // 110 s
  EXPECT_EQ(elapsedMs(), 110'000);
  ASSERT_FALSE(notifier->shown.empty());
  EXPECT_EQ(notifier->shown.back().notification.message, "Vault locked");
  EXPECT_EQ(notifier->shown.back().notification.description, "Auto-locked after inactivity.");
  // Locking also drops the activity handler, so input while locked cannot restart any timer.
  EXPECT_EQ(activity->handler, nullptr);  // listeners removed while locked
}

TEST_F(VaultSessionFake, AutoLockWithoutActivity) {
  session->setAutoLockMinutes(1);
  registerAccount();
  // With no activity the lock lands exactly 60 000 ms after unlock, and one "Vault locked" notice
  // is shown.
  loop->advance(59'999);
  EXPECT_STREQ(session->lockState(), "unlocked");
  loop->advance(1);
  EXPECT_STREQ(session->lockState(), "locked");
  EXPECT_EQ(notifier->messages(), std::vector<std::string>{"Vault locked"});
}

TEST_F(VaultSessionFake, ChangingMinutesRestartsTheCount) {
  registerAccount();  // 15 minutes
  loop->advance(14 * 60'000);
  // A new choice restarts the count from the moment it is set: 14 minutes have passed, 5 more
  // follow, and the lock lands at 19 minutes instead of 15.
  session->setAutoLockMinutes(5);
  EXPECT_EQ(storage->entries["orv.autolock.minutes"], "5");
  loop->advance(5 * 60'000 - 1);
  EXPECT_STREQ(session->lockState(), "unlocked");
  loop->advance(1);
  EXPECT_STREQ(session->lockState(), "locked");
  EXPECT_EQ(elapsedMs(), 19 * 60'000);
}

TEST_F(VaultSessionFake, LockClearsDataKeepsIdentity) {
  session->setAutoLockMinutes(60);
  registerAccount();
  ASSERT_TRUE(loop->runTask(tokens->getTokens()).has_value());
  session->lock();
  // runReady lets the work that lock queues finish before the checks.
  loop->runReady();
  EXPECT_STREQ(session->lockState(), "locked");
  EXPECT_TRUE(session->vaults().empty());
  EXPECT_TRUE(session->items().empty());
  EXPECT_EQ(session->email(), "ann@example.com");
  EXPECT_EQ(session->currentDeviceId(), "dev-1");
  EXPECT_EQ(session->autoLockMinutes(), 60);
  // Locking removes the stored tokens and leaves no pending timers. Identity and the minute
  // setting survive, and key-needing operations such as createVault throw.
  EXPECT_FALSE(loop->runTask(tokens->getTokens()).has_value());
  EXPECT_EQ(loop->pendingTimers(), 0u);  // no auto-lock, no periodic sync
  EXPECT_THROW(loop->runTask(session->createVault("x")), Error);
}

TEST_F(VaultSessionFake, DesktopLockSignalLocks) {
  registerAccount();
  shell->emit("orv://lock");
  EXPECT_STREQ(session->lockState(), "locked");
  // A second lock signal while already locked changes nothing visible.
  shell->emit("orv://lock");  // while locked: nothing visible changes
  EXPECT_STREQ(session->lockState(), "locked");
  session.reset();
  // Destroying the session ends its listener on the shell bridge.
  EXPECT_EQ(shell->listenerCount(), 0u);  // the subscription ends with the session
}

TEST_F(VaultSessionFake, ClipboardRules) {
  // Cleared when unchanged.
  loop->runTask(session->copyToClipboard("s3cret", "Password copied"));
  EXPECT_EQ(notifier->shown.back().notification.message, "Password copied to clipboard");
  EXPECT_EQ(notifier->shown.back().notification.description, "Clears automatically in 30 seconds.");
  // The clear falls exactly 30 000 ms after the copy: content is still there at 29 999 and empty
  // at 30 000.
  loop->advance(29'999);
  EXPECT_EQ(clipboard->content, "s3cret");
  loop->advance(1);
  EXPECT_EQ(clipboard->content, "");

  // Left alone when another application changed it.
  loop->runTask(session->copyToClipboard("s3cret"));
  EXPECT_EQ(notifier->shown.back().notification.message, "Copied to clipboard");
  // Content changed by someone else is left in place when the timer fires.
  clipboard->content = "from elsewhere";
  loop->advance(30'000);
  EXPECT_EQ(clipboard->content, "from elsewhere");

  // Cleared when reading fails.
  loop->runTask(session->copyToClipboard("s3cret"));
  // When reading the clipboard fails, the timer clears it anyway instead of leaving the copied
  // text.
  clipboard->failRead = true;
  loop->advance(30'000);
  EXPECT_EQ(clipboard->content, "");
  clipboard->failRead = false;

  // Only the latest copy is cleared, 30 s after it.
  loop->runTask(session->copyToClipboard("first"));
  loop->advance(20'000);
  // A new copy cancels the earlier pending clear. "first" would have been cleared at 30 s, but
  // "second" stays until 20 + 30 = 50 s.
  loop->runTask(session->copyToClipboard("second"));
  loop->advance(10'000);
  EXPECT_EQ(clipboard->content, "second");  // the first clear was cancelled
  loop->advance(20'000);
  EXPECT_EQ(clipboard->content, "");

  // A write failure shows "Clipboard unavailable" and schedules nothing.
  clipboard->failWrite = true;
  const std::size_t writes = clipboard->writes.size();
  loop->runTask(session->copyToClipboard("x"));
  EXPECT_EQ(notifier->shown.back().notification.message, "Clipboard unavailable");
  EXPECT_EQ(notifier->shown.back().notification.kind, platform::NotificationKind::Error);
  // A failed write is reported as an error notice and arms no clearing timer.
  EXPECT_EQ(loop->pendingTimers(), 0u);
  EXPECT_EQ(clipboard->writes.size(), writes);
}

TEST_F(VaultSessionFake, ClipboardStillClearedAfterLock) {
  registerAccount();
  loop->runTask(session->copyToClipboard("s3cret"));
  loop->advance(10'000);
  // The clearing timer outlives a lock: copied at 0, locked at 10 s, cleared at 30 s.
  session->lock();
  loop->advance(20'000);
  EXPECT_EQ(clipboard->content, "");
}

TEST_F(VaultSessionFake, RefreshWhileLockedDoesNothing) {
  int changes = 0;
  session->subscribe([&] { ++changes; });
  // While locked, refresh calls no server path, does not mark syncing and does not notify
  // subscribers.
  loop->runTask(session->refresh());
  EXPECT_FALSE(session->syncing());
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(server->paths.empty());
}

TEST_F(VaultSessionFake, SyncInFlightWhenLockingBringsNothingBack) {
  registerAccount();
  loop->runTask(session->createItem("login", "v1"));
  // runReady lets the refresh queued after creation finish, so the item list holds the new item.
  loop->runReady();  // the refresh after creation
  ASSERT_EQ(session->items().size(), 1u);

  // The fake holds sync replies for 5 s, and locking at 1 s means the reply that lands later must
  // be discarded.
  server->syncDelayMs = 5'000;
  bool done = false;
  async::start<void>(session->refresh(), [&](async::Outcome<void>) { done = true; });
  EXPECT_TRUE(session->syncing());
  loop->advance(1'000);
  session->lock();
  loop->advance(5'000);
  ASSERT_TRUE(done);
  EXPECT_FALSE(session->syncing());
  EXPECT_TRUE(session->vaults().empty());
  EXPECT_TRUE(session->items().empty());
}

TEST_F(VaultSessionFake, LockDuringSignInWins) {
  const RegisterResult r = registerAccount();
  session->lock();
  server->syncDelayMs = 5'000;
  std::optional<async::Outcome<UnlockResult>> outcome;
  // start runs the unlock with a callback, so the test can lock while the unlock is still pending.
  async::start<UnlockResult>(
      session->unlock(r.email, "correct horse", r.secretKey),
      [&](async::Outcome<UnlockResult> o) { outcome.emplace(std::move(o)); });
  loop->advance(1'000);  // the initial sync is in flight
  EXPECT_TRUE(session->syncing());
  session->lock();
  loop->advance(5'000);
  ASSERT_TRUE(outcome.has_value());
  try {
    std::move(*outcome).get();
    FAIL();
  } catch (const Error& e) {
    // An unlock overtaken by a lock fails with "Locked". It leaves the session locked, with no
    // vaults and no tokens, even though the sign-in itself had progressed.
    EXPECT_STREQ(e.what(), "Locked");
  }
  loop->runReady();
  EXPECT_STREQ(session->lockState(), "locked");
  EXPECT_FALSE(session->syncing());
  EXPECT_TRUE(session->vaults().empty());
  EXPECT_FALSE(loop->runTask(tokens->getTokens()).has_value());
}

TEST_F(VaultSessionFake, PeriodicSyncEverySixtySeconds) {
  registerAccount();
  const auto syncs = [&] {
    return std::count_if(server->paths.begin(), server->paths.end(),
                         [](const std::string& p) { return p.rfind("GET /v1/sync", 0) == 0; });
  };
  EXPECT_EQ(syncs(), 0);
  // The first periodic sync comes 60 000 ms after unlock and then every 60 000 ms. After lock none
  // come during the next 180 s.
  loop->advance(59'999);
  EXPECT_EQ(syncs(), 0);
  loop->advance(1);
  EXPECT_EQ(syncs(), 1);
  loop->advance(60'000);
  EXPECT_EQ(syncs(), 2);
  session->lock();
  loop->advance(180'000);
  EXPECT_EQ(syncs(), 2);
}

TEST_F(VaultSessionFake, TwoFactorSignInTakesTwoCalls) {
  const RegisterResult r = registerAccount();
  session->lock();
  server->mfaOn = true;
  server->paths.clear();
  // Without a code, the first call reports mfaRequired and stays locked without storing tokens.
  const UnlockResult first = loop->runTask(session->unlock(r.email, "correct horse", r.secretKey));
  EXPECT_TRUE(first.mfaRequired);
  EXPECT_STREQ(session->lockState(), "locked");
  EXPECT_FALSE(loop->runTask(tokens->getTokens()).has_value());

  const UnlockResult second =
      loop->runTask(session->unlock(r.email, "correct horse", r.secretKey, " 123456 "));
  EXPECT_FALSE(second.mfaRequired);
  EXPECT_STREQ(session->lockState(), "unlocked");
  EXPECT_TRUE(session->mfaEnabled());
  EXPECT_EQ(session->vaults().at(0).name, "Personal");
  // The second call repeats prelogin and login before verifying the code, then loads the account
  // and runs a full sync from revision 0.
  EXPECT_EQ(server->paths,
            (std::vector<std::string>{"POST /v1/auth/prelogin", "POST /v1/auth/login",
                                      "POST /v1/auth/prelogin", "POST /v1/auth/login",
                                      "POST /v1/auth/mfa/verify", "GET /v1/account",
                                      "GET /v1/sync?since=0"}));
}

TEST_F(VaultSessionFake, FailedUnlockHoldsNothing) {
  const RegisterResult r = registerAccount();
  session->lock();
  // A wrong password surfaces as the server's ApiError, and the session keeps no vaults and no
  // syncing flag.
  EXPECT_THROW(loop->runTask(session->unlock(r.email, "wrong", r.secretKey)), api::ApiError);
  EXPECT_STREQ(session->lockState(), "locked");
  EXPECT_FALSE(session->syncing());
  EXPECT_TRUE(session->vaults().empty());
}

TEST_F(VaultSessionFake, ItemOperationsAndMessages) {
  registerAccount();
  try {
    loop->runTask(session->createItem("login", "nope"));
    FAIL();
  } catch (const Error& e) {
    // Unknown vault ids and unknown item ids fail with distinct messages before anything is sent.
    EXPECT_STREQ(e.what(), "Vault not found for item");
  }
  try {
    loop->runTask(session->updateItem("nope", newItemFromTemplate("login")));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Item not found");
  }

  const ItemView created = loop->runTask(session->createItem("login", "v1"));
  EXPECT_EQ(created.plain.overview.title, "Login");
  // Version 2 shows two writes: the item is created, then sealed again for the id it was given.
  EXPECT_EQ(created.version, 2);  // created, then sealed again for its id
  loop->runTask(session->toggleFavorite(created.id));
  EXPECT_TRUE(session->items().back().plain.favorite);
  loop->runTask(session->toggleFavorite(created.id));
  EXPECT_FALSE(session->items().back().plain.favorite);

  // Restoring from trash keeps the archive tag, so the item returns to "archived". Only
  // unarchiving makes it "active".
  loop->runTask(session->archiveItem(created.id, true));
  EXPECT_EQ(itemState(session->items().back()), "archived");
  loop->runTask(session->trashItem(created.id));
  EXPECT_EQ(itemState(session->items().back()), "trashed");
  loop->runTask(session->restoreItem(created.id));
  EXPECT_EQ(itemState(session->items().back()), "archived");
  loop->runTask(session->archiveItem(created.id, false));
  EXPECT_EQ(itemState(session->items().back()), "active");

  const VaultView work = loop->runTask(session->createVault("Work"));
  // A second vault takes position 1 after the first.
  EXPECT_EQ(work.position, 1);
  EXPECT_EQ(work.name, "Work");
  loop->runTask(session->renameVault(work.id, "Job"));
  EXPECT_EQ(session->vaults().at(1).name, "Job");
  loop->runReady();
  loop->runTask(session->refresh());
  // After a full refresh the new name still reads "Job", so the rename reached the server in a
  // form that opens under the vault's id.
  EXPECT_EQ(session->vaults().at(1).name, "Job");
  EXPECT_EQ(session->items().size(), 1u);
}

TEST_F(VaultSessionFake, ConflictChoices) {
  registerAccount();
  const ItemView item = loop->runTask(session->createItem("login", "v1"));
  const SecretBytes key = session->vaultKeyFor("v1");
  // Writes a new version straight into the server, so the next local edit is based on a stale
  // copy.
  const auto otherDevice = [&](const std::string& title) {
    PlainItem p = newItemFromTemplate("login", {title});
    p.overview = deriveOverview(p);
    server->touchItem(item.id, sealItemContent(p, key, item.id, "v1"));
  };
  const auto edit = [&](const std::string& title) {
    PlainItem p = session->items().back().plain;
    p.overview.title = title;
    loop->runTask(session->updateItem(item.id, p));
  };

  otherDevice("Theirs");
  edit("Mine");
  // The stale edit raises exactly one notice offering the choice for 15 000 ms. The local copy
  // keeps its old title until a choice is made.
  ASSERT_EQ(notifier->shown.size(), 1u);
  const auto& notice = notifier->shown.back();
  EXPECT_EQ(notice.notification.message, "This item changed on another device");
  EXPECT_EQ(notice.notification.description, "Choose which version to keep.");
  EXPECT_EQ(notice.notification.durationMs, 15'000);
  EXPECT_EQ(notice.action->label, "Take server");
  EXPECT_EQ(notice.cancel->label, "Keep mine");
  EXPECT_EQ(session->items().back().plain.overview.title, "Login");  // unchanged until chosen
  // "Take server" adopts the other device's version.
  notice.action->onClick();
  EXPECT_EQ(session->items().back().plain.overview.title, "Theirs");

  otherDevice("Theirs again");
  edit("Mine again");
  // "Keep mine" writes the local edit over the server's copy. runReady lets that write finish, and
  // the server content then opens with the local title.
  notifier->shown.back().cancel->onClick();
  loop->runReady();
  EXPECT_EQ(session->items().back().plain.overview.title, "Mine again");
  EXPECT_EQ(
      openItemContent(server->item(item.id)["contentCt"].get<std::string>(), key, item.id, "v1")
          .overview.title,
      "Mine again");

  // After a lock, a late choice brings nothing back.
  otherDevice("Late");
  edit("Mine late");
  session->lock();
  // A choice clicked after locking must not bring items back into the cleared session.
  notifier->shown.back().action->onClick();
  EXPECT_TRUE(session->items().empty());
}

TEST_F(VaultSessionFake, ItemWhoseSecondCallFailedDisappears) {
  registerAccount();
  loop->runTask(session->createItem("login", "v1"));
  loop->runReady();
  // The second call fails: the server keeps an item still sealed for "new".
  server->failNextPut = true;
  EXPECT_THROW(loop->runTask(session->createItem("password", "v1")), api::ApiError);
  loop->runTask(session->refresh());
  ASSERT_EQ(session->items().size(), 1u);
  EXPECT_EQ(session->items()[0].plain.templateId, "login");
}

}  // namespace
}  // namespace brevane::vault
