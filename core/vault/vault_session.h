#pragma once
// The one vault session: lock state, the opened keyset, the decrypted vaults and items, and
// every operation the screens call. Only this object ever holds keys.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/task.h"
#include "crypto/keyset.h"
#include "platform/clock.h"
#include "vault/plain_item.h"
#include "vault/session_services.h"
#include "vault/views.h"

namespace brevane::vault {

inline constexpr int AUTO_LOCK_OPTIONS[] = {1, 5, 15, 60};
inline constexpr int DEFAULT_AUTO_LOCK_MINUTES = 15;
inline constexpr char AUTO_LOCK_STORAGE_KEY[] = "orv.autolock.minutes";
inline constexpr double PERIODIC_SYNC_MS = 60'000;
inline constexpr double CLIPBOARD_CLEAR_MS = 30'000;
inline constexpr double CONFLICT_NOTICE_MS = 15'000;
inline constexpr char SESSION_PLATFORM[] = "web";
inline const std::vector<std::string> ACTIVITY_EVENTS = {"mousemove", "keydown", "pointerdown",
                                                         "scroll", "focus"};

struct RegisterResult {
  std::string email;
  std::string secretKey;
  std::string signInAddress;
};

struct UnlockResult {
  bool mfaRequired = false;
};

class VaultSession : public std::enable_shared_from_this<VaultSession> {
 public:
  // Reads the auto-lock choice and subscribes to the desktop lock signal.
  static std::shared_ptr<VaultSession> create(SessionServices services);
  ~VaultSession();
  VaultSession(const VaultSession&) = delete;
  VaultSession& operator=(const VaultSession&) = delete;

  // Values. Subscribers are called after any of them changes.
  const char* lockState() const { return keyset_ ? "unlocked" : "locked"; }
  bool unlocked() const { return keyset_ != nullptr; }
  const std::optional<std::string>& email() const { return email_; }
  bool mfaEnabled() const { return mfaEnabled_; }
  int autoLockMinutes() const { return autoLockMinutes_; }
  bool syncing() const { return syncing_; }
  const std::optional<std::string>& currentDeviceId() const { return currentDeviceId_; }
  const std::vector<VaultView>& vaults() const { return snapshot_.vaults; }
  const std::vector<ItemView>& items() const { return snapshot_.items; }
  std::int64_t revision() const { return snapshot_.revision; }

  std::uint64_t subscribe(std::function<void()> listener);
  void unsubscribe(std::uint64_t id);

  void setMfaEnabled(bool enabled);
  void setAutoLockMinutes(int minutes);

  // `register`: creates the account and its first vault, and unlocks.
  async::Task<RegisterResult> registerAccount(std::string email, std::string password);
  // Answers {mfaRequired} without a code for an account with two-factor sign-in.
  async::Task<UnlockResult> unlock(std::string email, std::string password, std::string secretKey,
                                   std::optional<std::string> code = std::nullopt);
  void lock();
  async::Task<void> refresh();
  async::Task<void> copyToClipboard(std::string text, std::string label = "Copied");

  async::Task<ItemView> createItem(std::string category, std::string vaultId,
                                   std::optional<PlainItem> plain = std::nullopt);
  async::Task<void> updateItem(std::string itemId, PlainItem plain);
  async::Task<void> toggleFavorite(std::string itemId);
  async::Task<void> archiveItem(std::string itemId, bool archived);
  async::Task<void> trashItem(std::string itemId);
  async::Task<void> restoreItem(std::string itemId);
  async::Task<VaultView> createVault(std::string name);
  async::Task<void> renameVault(std::string vaultId, std::string name);

  // For the import run and the item operations; not for screens.
  SecretBytes vaultKeyFor(const std::string& vaultId) const;
  void putItem(ItemView item);
  // Adds or replaces a held vault, keeping the vaults sorted by position.
  void putVault(VaultView vault);
  // The user key; fails with "Locked" when no keyset is held.
  SecretBytes userKey() const;
  const VaultSnapshot& snapshot() const { return snapshot_; }
  // Raises "Locked" when `lockEpoch` is not the one of the current unlocked period.
  void ensureStillUnlocked(std::uint64_t lockEpoch) const;
  std::uint64_t lockEpoch() const { return lockEpoch_; }
  SessionServices& services() { return services_; }

 private:
  explicit VaultSession(SessionServices services);
  void changed();
  const ItemView* findItem(const std::string& id) const;
  VaultView* findVault(const std::string& id);
  void commitUnlock(std::shared_ptr<crypto::UserKeyset> keyset, VaultSnapshot snapshot);
  // Auto-lock listeners and timer, and the periodic sync, follow the lock state.
  void startAutoLock();
  void stopAutoLock();
  void armAutoLock();
  void startPeriodicSync();
  void stopPeriodicSync();
  void ensureNoLockSince(std::uint64_t epoch);
  void autoLockFired();
  async::Task<void> saveEdit(std::string itemId, PlainItem plain);
  async::Task<void> resolveConflict(std::string itemId, Json serverItem, PlainItem refused,
                                    std::uint64_t epoch);
  async::Task<void> keepMine(std::string itemId, PlainItem refused, ItemView server,
                             std::uint64_t epoch);
  void startDetached(async::Task<void> task);

  SessionServices services_;
  std::shared_ptr<crypto::UserKeyset> keyset_;
  std::optional<std::string> email_;
  bool mfaEnabled_ = false;
  VaultSnapshot snapshot_;
  bool syncing_ = false;
  int autoLockMinutes_ = DEFAULT_AUTO_LOCK_MINUTES;
  std::optional<std::string> currentDeviceId_;
  // Counts locks: work started before a lock finds another epoch and brings nothing back.
  std::uint64_t lockEpoch_ = 0;

  std::optional<platform::TimerId> autoLockTimer_;
  std::optional<platform::TimerId> syncTimer_;
  std::optional<platform::TimerId> clipboardTimer_;
  std::function<void()> removeActivityListeners_;
  std::function<void()> endLockBridge_;

  std::uint64_t nextListenerId_ = 1;
  std::map<std::uint64_t, std::function<void()>> listeners_;
};

}  // namespace brevane::vault
