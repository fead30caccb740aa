/*
 * Implements the storage interface on one SQLite connection, keeping the handle, one mutex and a
 * cache of prepared statements as its only state. Each public override carries out one operation
 * of the interface. The private helpers are shared among those overrides: prepare and exec run SQL
 * on the connection, and the insert helpers write device, token and audit rows, which
 * registerAccount, recordSignIn, completeMfaSignIn and others receive bundled as SignIn or
 * AuditEvent values. loadItem and loadVault read one record scoped to a user, and bumpRevision
 * yields a per-user revision number.
 */
#pragma once
#include <sqlite3.h>

#include <map>
#include <mutex>
#include <string>

#include "storage.h"

namespace brevane::server {

// SQLite behind the storage interface: one connection in WAL mode, used by one request at a
// time; every multi-row change runs in one transaction.
class SqliteStorage final : public Storage {
 public:
  // `path` is a file or ":memory:".
  explicit SqliteStorage(const std::string& path);
  ~SqliteStorage() override;
  // The object holds a raw connection handle and raw statement pointers, so copying is disabled
  // and one instance owns them.
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;

  std::optional<Account> accountByEmail(const std::string& email) override;
  std::optional<Account> accountById(const std::string& userId) override;
  bool registerAccount(const Account& account, const SignIn& signIn) override;
  void recordSignIn(const SignIn& signIn) override;
  void addAudit(const AuditEvent& event) override;
  std::vector<AuditEvent> listAudit(const std::string& userId, int limit, int offset) override;
  std::int64_t countAudit(const std::string& userId) override;

  void addToken(const Token& token) override;
  std::optional<Token> tokenByHash(const Bytes& hash) override;
  void touchToken(const Bytes& hash, const std::string& deviceId, Millis now) override;
  // `fresh` takes the token rows of a new pair, the same shape as the access and refresh rows the
  // token service builds.
  bool rotateRefreshToken(const Bytes& oldHash, const std::vector<Token>& fresh) override;
  bool completeMfaSignIn(const Bytes& mfaHash, const SignIn& signIn) override;
  void failMfaToken(const Bytes& mfaHash, int maxFailures) override;
  void purgeExpiredTokens(Millis now) override;

  void setPendingMfaSecret(const std::string& userId, const std::string& secret) override;
  // Account::mfaLastStep defaults to -1, so against that default any step from 0 upward counts as
  // later.
  bool claimTotpStep(const std::string& userId, std::int64_t step) override;
  bool spendBackupCode(const std::string& userId, const Bytes& hash, Millis now) override;
  void enableMfa(const std::string& userId, const std::string& secret, std::int64_t acceptedStep,
                 const std::vector<Bytes>& backupHashes, const AuditEvent& audit) override;
  void disableMfa(const std::string& userId, const AuditEvent& audit) override;
  void replaceBackupCodes(const std::string& userId, const std::vector<Bytes>& hashes,
                          const AuditEvent& audit) override;
  int unusedBackupCodes(const std::string& userId) override;

  std::vector<Device> listDevices(const std::string& userId) override;
  std::optional<Device> renameDevice(const std::string& userId, const std::string& deviceId,
                                     const std::string& name, const AuditEvent& audit) override;
  std::optional<Device> revokeDevice(const std::string& userId, const std::string& deviceId,
                                     Millis now, const AuditEvent& audit) override;

  Vault createVault(const Vault& vault) override;
  std::optional<Vault> renameVault(const std::string& userId, const std::string& id,
                                   const std::string& nameCt, Millis now) override;
  std::optional<Vault> deleteVault(const std::string& userId, const std::string& id,
                                   Millis now) override;
  std::vector<Vault> listVaults(const std::string& userId, bool includeDeleted) override;

  Result<Item> createItem(const Item& item) override;
  std::optional<Item> getItem(const std::string& userId, const std::string& id) override;
  std::vector<Item> listItems(const std::string& userId, const std::optional<std::string>& vaultId,
                              bool includeDeleted) override;
  Result<Item> updateItem(const std::string& userId, const std::string& id,
                          std::int64_t expectedVersion, const std::string& contentCt,
                          const std::optional<std::string>& category, Millis now) override;
  Result<Item> deleteItem(const std::string& userId, const std::string& id, Millis now) override;
  Result<Item> restoreItem(const std::string& userId, const std::string& id, Millis now) override;
  SyncAnswer sync(const std::string& userId, std::int64_t since) override;

  void createSend(const Send& send) override;
  std::optional<Send> sendById(const std::string& id) override;
  ViewAnswer viewSend(const std::string& id, Millis now) override;
  void purgeSends(Millis now, Millis forgetAfter) override;

  // Copies the database at `source` (possibly in use by a running server) to `target`
  // through SQLite's online backup.
  static void backup(const std::string& source, const std::string& target);

 private:
  class Statement;
  class Transaction;
  // Hands back a reference, so the Statement lives in the cache map below rather than in the
  // caller.
  Statement& prepare(const char* sql);
  void exec(const char* sql);
  // Vaults, items, accounts and the sync answer each carry an int64 revision of this kind, and
  // sync takes a `since` value of it.
  std::int64_t bumpRevision(const std::string& userId);
  void insertDevice(const Device& d);
  void insertToken(const Token& t);
  void insertAudit(const AuditEvent& e);
  std::optional<Item> loadItem(const std::string& userId, const std::string& id);
  std::optional<Vault> loadVault(const std::string& userId, const std::string& id);

  sqlite3* db_ = nullptr;
  // One mutex guards both the connection and the statement cache, in line with the
  // one-request-at-a-time rule.
  std::mutex mutex_;
  // Keys are compared as pointer addresses, not as text, so two identical SQL strings at different
  // addresses give two separate entries.
  std::map<const char*, Statement*> statements_;
};

}  // namespace brevane::server
