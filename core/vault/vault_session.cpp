/*
 * Keeps the single in-memory vault session. Registration or unlock derives keys, fetches and
 * decrypts a snapshot, then commitUnlock installs the keyset and snapshot and starts the auto-lock
 * and periodic-sync timers. lock drops the keyset, bumps lockEpoch_, stops both timers, clears
 * stored tokens and empties the snapshot. Most asynchronous operations capture the epoch before
 * their first await and check it after server answers, so results arriving after a lock are
 * dropped or raise "Locked". Item and vault writes go to the server first, and only the parsed
 * answer replaces the held copy through putItem or putVault, which notify subscribers via
 * changed().
 */
#include "vault/vault_session.h"

#include <algorithm>
#include <cstdlib>

#include "api/api_error.h"
#include "api/device_store.h"
#include "api/request_bodies.h"
#include "async/start.h"
#include "common/error.h"
#include "text/unicode.h"
#include "vault/device_name.h"
#include "vault/item_state.h"
#include "vault/records.h"
#include "vault/sealing.h"
#include "vault/sync_merge.h"
#include "vault/templates.h"

namespace brevane::vault {

namespace {

using Answer = api::VaultApiClient::Answer;

// An empty answer becomes a null Json, which the record parsers then receive as it is.
Json answerJson(const Answer& answer) {
  return answer.value_or(Json());
}

// The stored auto-lock choice when it reads as a number among the options; else the default.
int readAutoLockMinutes(platform::KeyValueStore* store) {
  if (store == nullptr) return DEFAULT_AUTO_LOCK_MINUTES;
  std::optional<std::string> stored;
  try {
    stored = store->getItem(AUTO_LOCK_STORAGE_KEY);
  } catch (const std::exception&) {
    return DEFAULT_AUTO_LOCK_MINUTES;
  }
  if (!stored) return DEFAULT_AUTO_LOCK_MINUTES;
  const std::string text = text::trim(*stored);
  if (text.empty()) return DEFAULT_AUTO_LOCK_MINUTES;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod must consume the whole trimmed text: "15abc" stops early and yields the default. The
  // value is then compared exactly with the options, so "5.0" gives 5 and "7" gives 15.
  if (end != text.c_str() + text.size()) return DEFAULT_AUTO_LOCK_MINUTES;
  for (int option : AUTO_LOCK_OPTIONS) {
    if (value == option) return option;
  }
  return DEFAULT_AUTO_LOCK_MINUTES;
}

// Clears the clipboard only when it still holds the copied text or cannot be read. Errors from the
// write are swallowed because this runs detached.
async::Task<void> clearClipboardIfUnchanged(std::shared_ptr<ReadableClipboard> clipboard,
                                            std::string copied) {
  std::optional<std::string> current;
  try {
    current = co_await clipboard->readText();
  } catch (const std::exception&) {
    // Unreadable: clear anyway.
  }
  // A failed read leaves current empty, which falls through to the clear.
  if (current && *current != copied) co_return;  // another value since: leave it
  try {
    co_await clipboard->writeText("");
  } catch (const std::exception&) {
  }
}

// Returns nothing for a non-object, a missing key or a non-string value, so callers need not check
// types.
std::optional<std::string> textAt(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::shared_ptr<VaultSession> VaultSession::create(SessionServices services) {
  // The constructor is private, so the session is built with new here rather than through
  // make_shared.
  std::shared_ptr<VaultSession> session(new VaultSession(std::move(services)));
  if (session->services_.shell) {
    std::weak_ptr<VaultSession> weak = session;
    // The callback holds only a weak pointer, so the bridge never keeps the session alive. The
    // returned function unsubscribes and is called from the destructor.
    session->endLockBridge_ = api::initDesktopLockBridge(*session->services_.shell, [weak] {
      if (auto s = weak.lock()) s->lock();
    });
  }
  return session;
}

VaultSession::VaultSession(SessionServices services) : services_(std::move(services)) {
  // A null store, a throwing store or an unreadable value all yield the default.
  autoLockMinutes_ = readAutoLockMinutes(services_.localStorage.get());
}

VaultSession::~VaultSession() {
  // The timer and activity callbacks hold weak pointers, so stopping them here only releases the
  // platform's registrations.
  stopAutoLock();
  stopPeriodicSync();
  if (endLockBridge_) endLockBridge_();
}

std::uint64_t VaultSession::subscribe(std::function<void()> listener) {
  // Ids start at 1 and only grow, so an unsubscribed id is never handed out again.
  const std::uint64_t id = nextListenerId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void VaultSession::unsubscribe(std::uint64_t id) {
  listeners_.erase(id);
}

void VaultSession::changed() {
  // Listeners may subscribe or unsubscribe while being told.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) {
    // A listener removed earlier in this pass is skipped. One added during the pass is not in the
    // copy and waits for the next change.
    if (listeners_.count(id) != 0) listener();
  }
}

void VaultSession::startDetached(async::Task<void> task) {
  // The completion handler ignores the outcome, so a failure in a detached task is dropped.
  async::start<void>(std::move(task), [](async::Outcome<void>) {});
}

void VaultSession::setMfaEnabled(bool enabled) {
  mfaEnabled_ = enabled;
  changed();
}

void VaultSession::setAutoLockMinutes(int minutes) {
  if (services_.localStorage) {
    try {
      // The value is saved even when it equals the current one. The early return below only skips
      // the timer restart and notification.
      services_.localStorage->setItem(AUTO_LOCK_STORAGE_KEY, std::to_string(minutes));
    } catch (const std::exception&) {
      // Storage refused: the choice holds for this run only.
    }
  }
  if (minutes == autoLockMinutes_) return;
  autoLockMinutes_ = minutes;
  if (keyset_) startAutoLock();  // counts afresh from now with the new value
  changed();
}

// ---- lock state ----

void VaultSession::ensureStillUnlocked(std::uint64_t lockEpoch) const {
  // Example: a task captures epoch 3, a lock bumps it to 4, and a later unlock leaves it at 4. The
  // task still throws, because only lock changes the epoch.
  if (lockEpoch != lockEpoch_ || !keyset_) throw Error("Locked");
}

SecretBytes VaultSession::userKey() const {
  if (!keyset_) throw Error("Locked");
  return keyset_->userKey;
}

void VaultSession::commitUnlock(std::shared_ptr<crypto::UserKeyset> keyset,
                                VaultSnapshot snapshot) {
  // The keyset is set before startAutoLock because the activity callback re-arms only while
  // keyset_ is held. changed() comes last, so listeners see the complete state.
  keyset_ = std::move(keyset);
  snapshot_ = std::move(snapshot);
  startAutoLock();
  startPeriodicSync();
  changed();
}

void VaultSession::lock() {
  // The keyset is dropped and the epoch bumped before anything else, so tasks resuming from an
  // await see the lock at once.
  keyset_.reset();
  ++lockEpoch_;
  stopAutoLock();
  stopPeriodicSync();
  if (services_.tokenStorage) startDetached(services_.tokenStorage->clear());
  snapshot_ = VaultSnapshot{};
  changed();
}

void VaultSession::startAutoLock() {
  // Stopping first means a restart never leaves two listener sets or two timers running.
  stopAutoLock();
  if (services_.activity) {
    std::weak_ptr<VaultSession> weak = weak_from_this();
    removeActivityListeners_ = services_.activity->listen(ACTIVITY_EVENTS, [weak] {
      if (auto s = weak.lock(); s && s->keyset_) s->armAutoLock();
    });
  }
  armAutoLock();
}

void VaultSession::stopAutoLock() {
  // The member is emptied before the removal function runs, so a re-entrant stop finds nothing
  // left to remove.
  if (removeActivityListeners_) std::exchange(removeActivityListeners_, nullptr)();
  if (autoLockTimer_) services_.clock->clearTimeout(*std::exchange(autoLockTimer_, std::nullopt));
}

void VaultSession::armAutoLock() {
  if (autoLockTimer_) services_.clock->clearTimeout(*autoLockTimer_);
  std::weak_ptr<VaultSession> weak = weak_from_this();
  // Minutes become milliseconds: 15 gives 900000.
  autoLockTimer_ = services_.clock->setTimeout(autoLockMinutes_ * 60'000.0, [weak] {
    if (auto s = weak.lock()) {
      // The id is dropped before locking, so lock's stopAutoLock does not try to clear a timer
      // that already fired.
      s->autoLockTimer_.reset();
      s->autoLockFired();
    }
  });
}

void VaultSession::autoLockFired() {
  lock();
  if (services_.notifier) {
    services_.notifier->notify(
        {platform::NotificationKind::Plain, "Vault locked", "Auto-locked after inactivity.", {}});
  }
}

void VaultSession::startPeriodicSync() {
  stopPeriodicSync();
  std::weak_ptr<VaultSession> weak = weak_from_this();
  // One-shot timer re-armed on each tick before the refresh starts. When the session is locked it
  // is not re-armed, which ends the chain.
  syncTimer_ = services_.clock->setTimeout(PERIODIC_SYNC_MS, [weak] {
    auto s = weak.lock();
    if (!s) return;
    s->syncTimer_.reset();
    if (!s->keyset_) return;
    s->startPeriodicSync();
    s->startDetached(s->refresh());
  });
}

void VaultSession::stopPeriodicSync() {
  if (syncTimer_) services_.clock->clearTimeout(*std::exchange(syncTimer_, std::nullopt));
}

// ---- registration and sign-in ----

async::Task<RegisterResult> VaultSession::registerAccount(std::string email, std::string password) {
  auto self = shared_from_this();
  const std::uint64_t epoch = lockEpoch_;
  const std::string normalized = api::normalizeEmail(email);
  RegistrationMaterial m = createRegistrationMaterial(normalized, password);

  // Bodies are named before the call: g++ 12 mis-destroys a braced temporary handed to a
  // coroutine parameter.
  api::RegisterBody registerBody{normalized, m.wireKdf, m.authKeyB64, m.encryptedKeyset,
                                 deviceNameFromUserAgent(services_.userAgent)};
  const Json auth = co_await services_.api->registerAccount(std::move(registerBody));
  // The device id is read from the answer's "device" object. If it is absent, the value stays
  // empty.
  currentDeviceId_ = textAt(auth.value("device", Json()), "id");
  changed();

  api::CreateVaultBody createBody{m.firstVault.nameCt, m.firstVault.keyWrapped, 0};
  const VaultRecord created =
      vaultRecordFromJson(answerJson(co_await services_.api->createVault(std::move(createBody))));
  // Once the server assigns the vault an id, the first vault's name is sealed again under that id
  // and sent as an update. The snapshot uses the record from that update.
  api::UpdateVaultBody nameBody{sealVaultName(FIRST_VAULT_NAME, m.firstVault.vaultKey, created.id)};
  const VaultRecord named = vaultRecordFromJson(
      answerJson(co_await services_.api->updateVault(created.id, std::move(nameBody))));
  VaultSnapshot snapshot;
  snapshot.vaults.push_back(decryptVault(named, m.keyset.userKey));
  snapshot.revision = named.revision;

  // The sign-in address returned is the page origin from the services.
  RegisterResult result{normalized, m.secretKey, services_.pageOrigin};
  // A lock while this ran wins: the account exists and its Secret Key is returned, but the
  // session stays locked.
  if (lockEpoch_ != epoch) co_return result;
  email_ = normalized;
  mfaEnabled_ = false;
  commitUnlock(std::make_shared<crypto::UserKeyset>(std::move(m.keyset)), std::move(snapshot));
  co_return result;
}

async::Task<UnlockResult> VaultSession::unlock(std::string email, std::string password,
                                               std::string secretKey,
                                               std::optional<std::string> code) {
  auto self = shared_from_this();
  const std::uint64_t epoch = lockEpoch_;
  const std::string normalized = api::normalizeEmail(email);

  const Answer prelogin = co_await services_.api->prelogin(normalized);
  const Json answer = answerJson(prelogin);
  // The KDF parameters come from the prelogin answer's "kdfParams". A non-object answer passes an
  // empty object to wireKdfFromJson.
  const SignInKeys keys = deriveSignInKeys(
      normalized, password, secretKey,
      api::wireKdfFromJson(answer.is_object() ? answer.value("kdfParams", Json::object())
                                              : Json::object()));

  std::optional<std::string> mfaToken;
  try {
    api::LoginBody loginBody{normalized, keys.authKeyB64,
                             deviceNameFromUserAgent(services_.userAgent)};
    co_await services_.api->login(std::move(loginBody));
  } catch (const api::MfaRequiredError& e) {
    // Only the two-factor demand is caught here. Any other login failure propagates to the caller.
    mfaToken = e.mfaToken();
  }
  if (mfaToken) {
    // Without a code, the call returns mfaRequired and no session state changes. The caller calls
    // again with the code.
    if (!code) co_return UnlockResult{true};
    api::MfaVerifyBody verifyBody{*mfaToken, text::trim(*code)};
    co_await services_.api->mfaVerify(std::move(verifyBody));
  }

  const Json account = answerJson(co_await services_.api->account());
  const std::optional<std::string> encryptedKeyset = textAt(account, "encryptedKeyset");
  if (!encryptedKeyset) throw Error("Account record has no keyset");
  auto keyset = std::make_shared<crypto::UserKeyset>(openKeyset(*encryptedKeyset, keys.auk));
  // Only a JSON true counts. An absent or non-boolean value reads as disabled.
  const bool mfaEnabled = account.value("mfaEnabled", false) == true;
  // Checked before syncing, so a lock during sign-in aborts before any vault data is fetched.
  ensureNoLockSince(epoch);

  syncing_ = true;
  changed();
  std::optional<VaultSnapshot> snapshot;
  std::exception_ptr failure;
  try {
    // A full sync starting from an empty snapshot.
    snapshot = co_await mergeSync(*services_.api, VaultSnapshot{}, keyset->userKey);
  } catch (...) {
    failure = std::current_exception();
  }
  syncing_ = false;
  if (!failure) {
    try {
      ensureNoLockSince(epoch);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The failure is held until syncing_ is reset, so subscribers never see a sync stuck on after an
  // error.
  if (failure) {
    changed();
    std::rethrow_exception(failure);
  }
  email_ = normalized;
  mfaEnabled_ = mfaEnabled;
  commitUnlock(std::move(keyset), std::move(*snapshot));
  co_return UnlockResult{};
}

void VaultSession::ensureNoLockSince(std::uint64_t epoch) {
  if (lockEpoch_ == epoch) return;
  // The lock cleared the tokens before this sign-in stored its own: a locked session holds
  // none.
  if (services_.tokenStorage) startDetached(services_.tokenStorage->clear());
  throw Error("Locked");
}

async::Task<void> VaultSession::refresh() {
  // While locked there is no key to decrypt with, so nothing is fetched.
  if (!keyset_) co_return;
  auto self = shared_from_this();
  const std::uint64_t epoch = lockEpoch_;
  syncing_ = true;
  changed();
  std::optional<VaultSnapshot> result;
  try {
    result = co_await mergeSync(*services_.api, snapshot_, keyset_->userKey);
  } catch (const std::exception&) {
    // Ignored: the next run tries again from the same revision.
  }
  // The result is kept only when no lock happened during the sync. A failed sync leaves the held
  // snapshot and its revision untouched.
  if (result && lockEpoch_ == epoch && keyset_) snapshot_ = std::move(*result);
  syncing_ = false;
  changed();
}

// ---- clipboard ----

async::Task<void> VaultSession::copyToClipboard(std::string text, std::string label) {
  auto self = shared_from_this();
  std::shared_ptr<ReadableClipboard> clipboard = services_.clipboard;
  bool written = false;
  if (clipboard) {
    try {
      co_await clipboard->writeText(text);
      written = true;
    } catch (const std::exception&) {
    }
  }
  // With no clipboard, or a failed write, the user is told and no clear is scheduled.
  if (!written) {
    if (services_.notifier) {
      services_.notifier->notify(
          {platform::NotificationKind::Error, "Clipboard unavailable", {}, {}});
    }
    co_return;
  }
  if (services_.notifier) {
    services_.notifier->notify({platform::NotificationKind::Success,
                                label + " to clipboard",
                                "Clears automatically in 30 seconds.",
                                {}});
  }
  // Only the latest copy is cleared; a lock leaves the pending clear in place.
  if (clipboardTimer_) services_.clock->clearTimeout(*clipboardTimer_);
  std::weak_ptr<VaultSession> weak = self;
  // The clipboard and text are captured by value, so the clear runs even after the session is
  // gone. The weak pointer is used only to reset the timer id.
  clipboardTimer_ = services_.clock->setTimeout(CLIPBOARD_CLEAR_MS, [weak, clipboard, text] {
    if (auto s = weak.lock()) s->clipboardTimer_.reset();
    async::start<void>(clearClipboardIfUnchanged(clipboard, text), [](async::Outcome<void>) {});
  });
}

// ---- held data ----

const ItemView* VaultSession::findItem(const std::string& id) const {
  // Pointers returned here point into snapshot_.items and are invalidated by putItem or a snapshot
  // replacement. Callers copy what they need before awaiting.
  for (const auto& item : snapshot_.items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

VaultView* VaultSession::findVault(const std::string& id) {
  for (auto& vault : snapshot_.vaults) {
    if (vault.id == id) return &vault;
  }
  return nullptr;
}

SecretBytes VaultSession::vaultKeyFor(const std::string& vaultId) const {
  for (const auto& vault : snapshot_.vaults) {
    if (vault.id == vaultId) return vault.key;
  }
  // Also thrown while locked, since lock empties the snapshot.
  throw Error("Vault not found for item");
}

void VaultSession::putItem(ItemView item) {
  auto& items = snapshot_.items;
  // Any held item with the same id is removed and the new one appended, so item order follows the
  // latest write, not position.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const ItemView& held) { return held.id == item.id; }),
              items.end());
  items.push_back(std::move(item));
  changed();
}

// ---- item operations ----

async::Task<ItemView> VaultSession::createItem(std::string category, std::string vaultId,
                                               std::optional<PlainItem> plain) {
  auto self = shared_from_this();
  const std::uint64_t epoch = lockEpoch_;
  // An unknown vault fails here, before any server call.
  const SecretBytes key = vaultKeyFor(vaultId);
  PlainItem item = plain ? std::move(*plain) : newItemFromTemplate(category);
  item.overview = deriveOverview(item);

  api::CreateItemBody createBody{vaultId, category,
                                 sealItemContent(item, key, NEW_ID_PLACEHOLDER, vaultId)};
  const ItemRecord created =
      itemRecordFromJson(answerJson(co_await services_.api->createItem(std::move(createBody))));
  ensureStillUnlocked(epoch);
  // Sealed again now that the item has its id, so its content opens under it.
  api::UpdateItemBody updateBody{sealItemContent(item, key, created.id, vaultId), category};
  // The expected version is the one just created, so a change made in between by another device is
  // refused rather than overwritten.
  const Json expected(created.version);
  const ItemRecord stored = itemRecordFromJson(
      answerJson(co_await services_.api->updateItem(created.id, std::move(updateBody), expected)));
  ensureStillUnlocked(epoch);
  ItemView view = decryptItemRecord(stored, key);
  putItem(view);
  // The refresh runs detached, so the returned view does not wait for it.
  startDetached(refresh());
  co_return view;
}

async::Task<void> VaultSession::updateItem(std::string itemId, PlainItem plain) {
  auto self = shared_from_this();
  const std::uint64_t epoch = lockEpoch_;
  const ItemView* held = findItem(itemId);
  if (held == nullptr) throw Error("Item not found");
  // Copied before the await, since the held pointer may dangle once a sync replaces the snapshot.
  const std::string vaultId = held->vaultId;
  const std::int64_t version = held->version;
  const SecretBytes key = vaultKeyFor(vaultId);
  plain.overview = deriveOverview(plain);
  const std::string contentCt = sealItemContent(plain, key, itemId, vaultId);

  Answer answer;
  std::optional<Json> serverItem;
  try {
    api::UpdateItemBody body{contentCt, plain.templateId};
    const Json expected(version);
    answer = co_await services_.api->updateItem(itemId, std::move(body), expected);
  } catch (const api::ConflictError& e) {
    // A conflict without an object for the server item is rethrown to the caller.
    if (!e.serverItem() || !e.serverItem()->is_object()) throw;
    serverItem = *e.serverItem();
  }
  if (serverItem) {
    // The epoch is passed through so the choice buttons can later check that the session was not
    // locked meanwhile.
    co_await resolveConflict(itemId, std::move(*serverItem), std::move(plain), epoch);
    co_return;
  }
  ensureStillUnlocked(epoch);
  putItem(decryptItemRecord(itemRecordFromJson(answerJson(answer)), key));
}

async::Task<void> VaultSession::resolveConflict(std::string itemId, Json serverItem,
                                                PlainItem refused, std::uint64_t epoch) {
  // The server item's own id is used when present, otherwise the local id.
  const std::string serverId = textAt(serverItem, "id").value_or(itemId);
  const ItemRecord record =
      itemRecordFromJson(answerJson(co_await services_.api->getItem(serverId)));
  ensureStillUnlocked(epoch);
  // The key is looked up by the vault named in the server record.
  ItemView server = decryptItemRecord(record, vaultKeyFor(record.vaultId));

  // Without a notifier the server copy is fetched but never applied, and the held item stays as it
  // was.
  if (!services_.notifier) co_return;
  std::weak_ptr<VaultSession> weak = weak_from_this();
  NotificationButton takeServer{"Take server", [weak, server, epoch] {
                                  auto s = weak.lock();
                                  // The server version is applied only within the same unlocked
                                  // period.
                                  if (s && s->lockEpoch_ == epoch && s->keyset_) s->putItem(server);
                                }};
  NotificationButton keep{"Keep mine", [weak, itemId, refused, server, epoch] {
                            if (auto s = weak.lock()) {
                              s->startDetached(s->keepMine(itemId, refused, server, epoch));
                            }
                          }};
  services_.notifier->notifyChoice(
      {platform::NotificationKind::Plain, "This item changed on another device",
       "Choose which version to keep.", CONFLICT_NOTICE_MS},
      std::move(takeServer), std::move(keep));
}

async::Task<void> VaultSession::keepMine(std::string itemId, PlainItem refused, ItemView server,
                                         std::uint64_t epoch) {
  auto self = shared_from_this();
  // Pressed after a lock, or after a relock: nothing is written.
  if (lockEpoch_ != epoch || !keyset_) co_return;
  const ItemView* held = findItem(itemId);
  if (held == nullptr) co_return;
  const std::string vaultId = held->vaultId;
  SecretBytes key;
  std::string contentCt;
  bool sealed = false;
  try {
    key = vaultKeyFor(vaultId);
    contentCt = sealItemContent(refused, key, itemId, vaultId);
    sealed = true;
  } catch (const std::exception&) {
  }
  // A vault that is gone or a failed seal ends the choice silently.
  if (!sealed) co_return;
  // A failure of this write is not reported; the held item stays as it was.
  Answer answer;
  bool written = false;
  try {
    api::UpdateItemBody body{contentCt, refused.templateId};
    // The write expects the server version the user was shown. If it changed again, the conflict
    // is swallowed like any other failure.
    const Json expected(server.version);
    answer = co_await services_.api->updateItem(itemId, std::move(body), expected);
    written = true;
  } catch (const std::exception&) {
  }
  if (!written || lockEpoch_ != epoch || !keyset_) co_return;
  try {
    putItem(decryptItemRecord(itemRecordFromJson(answerJson(answer)), key));
  } catch (const std::exception&) {
  }
}

async::Task<void> VaultSession::toggleFavorite(std::string itemId) {
  auto self = shared_from_this();
  const ItemView* held = findItem(itemId);
  if (held == nullptr) co_return;
  PlainItem copy = held->plain;
  copy.favorite = !copy.favorite;
  // Goes through updateItem, so a favorite toggle gets the same conflict handling as an edit.
  co_await updateItem(itemId, std::move(copy));
}

async::Task<void> VaultSession::archiveItem(std::string itemId, bool archived) {
  auto self = shared_from_this();
  const ItemView* held = findItem(itemId);
  if (held == nullptr) co_return;
  PlainItem copy = held->plain;
  copy.tags = archiveTags(copy.tags, archived);
  co_await updateItem(itemId, std::move(copy));
}

async::Task<void> VaultSession::trashItem(std::string itemId) {
  auto self = shared_from_this();
  const std::uint64_t epoch = lockEpoch_;
  const ItemView* held = findItem(itemId);
  if (held == nullptr) co_return;
  const SecretBytes key = vaultKeyFor(held->vaultId);
  const Answer answer = co_await services_.api->deleteItem(itemId);
  ensureStillUnlocked(epoch);
  // The delete answer is parsed as an item record and replaces the held copy, so a trashed item
  // stays in the snapshot.
  putItem(decryptItemRecord(itemRecordFromJson(answerJson(answer)), key));
}

async::Task<void> VaultSession::restoreItem(std::string itemId) {
  auto self = shared_from_this();
  const std::uint64_t epoch = lockEpoch_;
  const ItemView* held = findItem(itemId);
  if (held == nullptr) co_return;
  const SecretBytes key = vaultKeyFor(held->vaultId);
  const Answer answer = co_await services_.api->restoreItem(itemId);
  ensureStillUnlocked(epoch);
  putItem(decryptItemRecord(itemRecordFromJson(answerJson(answer)), key));
}

// ---- vault operations ----

async::Task<VaultView> VaultSession::createVault(std::string name) {
  auto self = shared_from_this();
  // Checked before keyset_ is read, since a locked session holds no user key.
  if (!keyset_) throw Error("Locked");
  const std::uint64_t epoch = lockEpoch_;
  const SecretBytes userKey = keyset_->userKey;
  const VaultMaterial material = createVaultMaterial(name, userKey);
  // The position is the current vault count: with 3 vaults the new one gets 3.0, after positions 0
  // to 2.
  const double position = static_cast<double>(snapshot_.vaults.size());

  api::CreateVaultBody createBody{material.nameCt, material.keyWrapped, position};
  const VaultRecord created =
      vaultRecordFromJson(answerJson(co_await services_.api->createVault(std::move(createBody))));
  ensureStillUnlocked(epoch);
  api::UpdateVaultBody nameBody{sealVaultName(name, material.vaultKey, created.id)};
  const VaultRecord named = vaultRecordFromJson(
      answerJson(co_await services_.api->updateVault(created.id, std::move(nameBody))));
  ensureStillUnlocked(epoch);
  VaultView view = decryptVault(named, userKey);
  putVault(view);
  co_return view;
}

void VaultSession::putVault(VaultView view) {
  auto& vaults = snapshot_.vaults;
  vaults.erase(std::remove_if(vaults.begin(), vaults.end(),
                              [&](const VaultView& v) { return v.id == view.id; }),
               vaults.end());
  vaults.push_back(std::move(view));
  // A stable sort keeps vaults with equal positions in insertion order, so a replaced vault goes
  // after its equals.
  std::stable_sort(vaults.begin(), vaults.end(),
                   [](const VaultView& a, const VaultView& b) { return a.position < b.position; });
  changed();
}

async::Task<void> VaultSession::renameVault(std::string vaultId, std::string name) {
  auto self = shared_from_this();
  const std::uint64_t epoch = lockEpoch_;
  const VaultView* held = findVault(vaultId);
  if (held == nullptr) co_return;
  api::UpdateVaultBody nameBody{sealVaultName(name, held->key, vaultId)};
  const VaultRecord record = vaultRecordFromJson(
      answerJson(co_await services_.api->updateVault(vaultId, std::move(nameBody))));
  ensureStillUnlocked(epoch);
  // Looked up again after the await, because the earlier pointer may no longer be valid.
  VaultView* vault = findVault(vaultId);
  if (vault == nullptr) co_return;
  // The plaintext name comes from the argument. Only the ciphertext and revision come from the
  // server record.
  vault->name = name;
  vault->nameCt = record.nameCt;
  vault->revision = record.revision;
  changed();
}

}  // namespace brevane::vault
