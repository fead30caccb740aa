/*
 * Keeps accounts, devices, tokens, two-factor state, vaults, items, sends and audit events in one
 * SQLite connection, with one cached prepared statement per SQL text. Apart from backup and the
 * load and insert helpers, each method takes mutex_. Multi-step changes run inside a Transaction,
 * which rolls back on any early return or exception. Each change to a vault or item first bumps
 * the owning account's revision and stamps the row with it, and sync later filters on that number.
 * Single-use claims (refresh and MFA tokens, TOTP steps, backup codes, send views) are conditional
 * UPDATE or DELETE statements whose changed-row count decides the outcome.
 */
#include "sqlite_storage.h"

#include <stdexcept>

#include "migrations.h"
#include "server_secret.h"

namespace brevane::server {

namespace {

// sqlite3_errmsg reports the most recent failure on this connection.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error("database error (" + what + "): " + sqlite3_errmsg(db));
}

}  // namespace

// A prepared statement, reset after each use so the cache can hand it out again.
class SqliteStorage::Statement {
 public:
  // SQLITE_PREPARE_PERSISTENT marks the statement as long-lived, matching the cache that keeps it
  // until the storage is destroyed.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st_, nullptr) != SQLITE_OK)
      fail(db, "prepare");
  }
  ~Statement() { sqlite3_finalize(st_); }

  // Runs before each use: it ends any earlier step sequence, drops old bindings and restarts
  // parameter numbering at 1. prepare() does this on every handout.
  Statement& reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    index_ = 0;
    return *this;
  }
  // Each bind fills the next parameter, so the bind calls must follow the placeholders' order.
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument may go away before step().
  Statement& bind(const std::string& v) {
    sqlite3_bind_text(st_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(const char* v) { return bind(std::string(v)); }
  Statement& bind(std::int64_t v) {
    sqlite3_bind_int64(st_, ++index_, v);
    return *this;
  }
  Statement& bind(int v) { return bind(static_cast<std::int64_t>(v)); }
  // Booleans are stored as 0 and 1, and the readers turn them back with != 0.
  Statement& bind(bool v) { return bind(static_cast<std::int64_t>(v ? 1 : 0)); }
  Statement& bind(const Bytes& v) {
    sqlite3_bind_blob(st_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // An empty optional binds SQL NULL but still uses up one parameter slot.
  Statement& bind(const std::optional<std::string>& v) {
    if (v) return bind(*v);
    sqlite3_bind_null(st_, ++index_);
    return *this;
  }
  Statement& bind(const std::optional<std::int64_t>& v) {
    if (v) return bind(*v);
    sqlite3_bind_null(st_, ++index_);
    return *this;
  }

  // True while a row is available.
  bool step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other code, such as a constraint violation or SQLITE_BUSY after the timeout, becomes an
    // exception carrying the connection's message.
    fail(db_, "step");
  }
  // Runs a change and answers the number of rows it touched.
  int run() {
    // Stepping to SQLITE_DONE completes the change. sqlite3_changes then gives the rows this
    // statement touched, for example 0 when a conditional UPDATE matched nothing.
    while (step()) {
    }
    return sqlite3_changes(db_);
  }

  std::string text(int col) const {
    auto p = sqlite3_column_text(st_, col);
    // A NULL column reads as an empty string; optText is the variant that keeps NULL distinct.
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(st_, col)))
             : std::string();
  }
  std::optional<std::string> optText(int col) const {
    if (sqlite3_column_type(st_, col) == SQLITE_NULL) return std::nullopt;
    return text(col);
  }
  std::int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }
  std::optional<std::int64_t> optInteger(int col) const {
    if (sqlite3_column_type(st_, col) == SQLITE_NULL) return std::nullopt;
    return integer(col);
  }
  Bytes blob(int col) const {
    auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, col));
    // A NULL or zero-length blob comes back as empty Bytes.
    return p ? Bytes(p, p + sqlite3_column_bytes(st_, col)) : Bytes();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  int index_ = 0;
};

// BEGIN IMMEDIATE .. COMMIT, rolled back when the scope ends without commit().
class SqliteStorage::Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so a busy database is waited on, up to the busy
  // timeout, before any statement runs. Without it, the failure could come midway, when a read
  // would be upgraded to a write.
  explicit Transaction(SqliteStorage& s) : s_(s) { s_.exec("BEGIN IMMEDIATE"); }
  ~Transaction() {
    // Calls sqlite3_exec directly and ignores its result, so a rollback during exception unwinding
    // never throws a second time.
    if (!done_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    s_.exec("COMMIT");
    done_ = true;
  }

 private:
  SqliteStorage& s_;
  bool done_ = false;
};

namespace {

// This column order fixes the indexes 0 through 11 that readAccount uses; the two must change
// together.
constexpr const char* kAccountColumns =
    "id, email, kdf_params, auth_key_hash, encrypted_keyset, keyset_format, mfa_enabled, "
    "mfa_secret, mfa_pending_secret, mfa_last_step, revision, created_at";

// Taking the statement type as a template parameter lets these free functions read from the
// private SqliteStorage::Statement without naming it.
template <class S>
Account readAccount(const S& s) {
  Account a;
  a.id = s.text(0);
  a.email = s.text(1);
  a.kdfParamsJson = s.text(2);
  a.authKeyHash = s.blob(3);
  a.encryptedKeyset = s.text(4);
  a.keysetFormat = static_cast<int>(s.integer(5));
  a.mfaEnabled = s.integer(6) != 0;
  a.mfaSecret = s.text(7);
  a.mfaPendingSecret = s.text(8);
  a.mfaLastStep = s.integer(9);
  a.revision = s.integer(10);
  a.createdAt = s.integer(11);
  return a;
}

template <class S>
Device readDevice(const S& s) {
  Device d;
  d.id = s.text(0);
  d.userId = s.text(1);
  d.name = s.text(2);
  d.platform = s.text(3);
  d.createdAt = s.integer(4);
  // last_seen_at and revoked_at may be NULL and come back as nullopt.
  d.lastSeenAt = s.optInteger(5);
  d.revokedAt = s.optInteger(6);
  return d;
}

template <class S>
Vault readVault(const S& s) {
  Vault v;
  v.id = s.text(0);
  v.userId = s.text(1);
  v.nameCt = s.text(2);
  v.keyWrapped = s.text(3);
  v.position = s.integer(4);
  v.revision = s.integer(5);
  v.createdAt = s.integer(6);
  v.updatedAt = s.integer(7);
  v.deletedAt = s.optInteger(8);
  return v;
}

template <class S>
Item readItem(const S& s) {
  Item i;
  i.id = s.text(0);
  i.userId = s.text(1);
  i.vaultId = s.text(2);
  // A NULL category stays nullopt.
  i.category = s.optText(3);
  i.contentCt = s.text(4);
  i.version = s.integer(5);
  i.revision = s.integer(6);
  i.createdAt = s.integer(7);
  i.updatedAt = s.integer(8);
  i.deletedAt = s.optInteger(9);
  return i;
}

// These are macros so they can be pasted into string literals at compile time, giving each query
// one fixed text for the statement cache.
#define DEVICE_COLUMNS "id, user_id, name, platform, created_at, last_seen_at, revoked_at"
#define VAULT_COLUMNS \
  "id, user_id, name_ct, key_wrapped, position, revision, created_at, updated_at, deleted_at"
#define ITEM_COLUMNS                                                                         \
  "id, user_id, vault_id, category, content_ct, version, revision, created_at, updated_at, " \
  "deleted_at"

}  // namespace

SqliteStorage::SqliteStorage(const std::string& path) {
  // NOMUTEX leaves serialization to mutex_, which the methods here take before using db_.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // If allocation fails, db_ stays null and has no message to report, hence the fixed text.
    // sqlite3_close accepts null.
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + path + ": " + message);
  }
  // Waits up to 5000 ms for a lock held by another connection before a statement fails with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode = WAL");
  // WAL with NORMAL survives a process crash (kill -9) without losing commits; only a power
  // failure can lose the last transactions. FULL makes acknowledged writes survive that too.
  exec("PRAGMA synchronous = FULL");
  // SQLite keeps foreign key enforcement per connection and off by default, so it is switched on
  // at every open.
  exec("PRAGMA foreign_keys = ON");
  migrate(db_);
}

SqliteStorage::~SqliteStorage() {
  // Cached statements are finalized before closing, because sqlite3_close refuses to close a
  // connection that still has statements.
  for (auto& [sql, st] : statements_) delete st;
  sqlite3_close(db_);
}

void SqliteStorage::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The message buffer belongs to SQLite and is freed with sqlite3_free once copied.
    std::string message = err ? err : "unknown";
    sqlite3_free(err);
    throw std::runtime_error(std::string("database error: ") + message);
  }
}

// One Statement per SQL text, created on first use and kept until destruction. The reference comes
// back reset, so bindings or rows left by the previous caller never carry over. Because the same
// object is handed out again, a caller must finish with a statement before preparing the same text
// a second time.
SqliteStorage::Statement& SqliteStorage::prepare(const char* sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) it = statements_.emplace(sql, new Statement(db_, sql)).first;
  return it->second->reset();
}

// Increments the account's revision counter and returns the new value. For example, revision 7
// becomes 8 and the changed row is stamped 8. If the account row is gone, the exception abandons
// the whole surrounding transaction.
std::int64_t SqliteStorage::bumpRevision(const std::string& userId) {
  auto& s = prepare("UPDATE accounts SET revision = revision + 1 WHERE id = ? RETURNING revision");
  s.bind(userId);
  if (!s.step()) throw std::runtime_error("account vanished");
  std::int64_t r = s.integer(0);
  // Reset at once so the RETURNING statement is finished before the caller's next statement in the
  // same transaction.
  s.reset();
  return r;
}

// insertDevice, insertToken and insertAudit take no lock. Their callers already hold mutex_, and
// most of them also hold an open Transaction.
void SqliteStorage::insertDevice(const Device& d) {
  prepare("INSERT INTO devices (" DEVICE_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(d.id)
      .bind(d.userId)
      .bind(d.name)
      .bind(d.platform)
      .bind(d.createdAt)
      .bind(d.lastSeenAt)
      .bind(d.revokedAt)
      .run();
}

// kind is stored as its integer value and cast back in tokenByHash, so the enum's values must stay
// stable.
void SqliteStorage::insertToken(const Token& t) {
  prepare(
      "INSERT INTO tokens (hash, kind, user_id, device_id, issued_at, last_used_at, expires_at, "
      "pending_device_name, pending_platform, failures) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(t.hash)
      .bind(static_cast<int>(t.kind))
      .bind(t.userId)
      .bind(t.deviceId)
      .bind(t.issuedAt)
      .bind(t.lastUsedAt)
      .bind(t.expiresAt)
      .bind(t.pendingDeviceName)
      .bind(t.pendingPlatform)
      .bind(t.failures)
      .run();
}

void SqliteStorage::insertAudit(const AuditEvent& e) {
  prepare(
      "INSERT INTO audit_events (user_id, type, device_id, address, detail, at) "
      "VALUES (?, ?, ?, ?, ?, ?)")
      .bind(e.userId)
      .bind(e.type)
      .bind(e.deviceId)
      .bind(e.address)
      .bind(e.detail)
      .bind(e.at)
      .run();
}

// ---- accounts and sign-in

std::optional<Account> SqliteStorage::accountByEmail(const std::string& email) {
  std::lock_guard lock(mutex_);
  // Built once and kept static, so every call passes the same SQL text, and with it the same
  // cached statement, to prepare.
  static const std::string sql =
      std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE email = ?";
  auto& s = prepare(sql.c_str()).bind(email);
  if (!s.step()) return std::nullopt;
  Account a = readAccount(s);
  // Reset after reading the single row so the statement does not keep a read open on the database.
  s.reset();
  return a;
}

std::optional<Account> SqliteStorage::accountById(const std::string& userId) {
  std::lock_guard lock(mutex_);
  static const std::string sql =
      std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ?";
  auto& s = prepare(sql.c_str()).bind(userId);
  if (!s.step()) return std::nullopt;
  Account a = readAccount(s);
  s.reset();
  return a;
}

// Creates the account and its first sign-in in one transaction.
bool SqliteStorage::registerAccount(const Account& a, const SignIn& signIn) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  int added = prepare(
                  "INSERT INTO accounts (id, email, kdf_params, auth_key_hash, encrypted_keyset, "
                  "keyset_format, created_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
                  "ON CONFLICT(email) DO NOTHING")
                  .bind(a.id)
                  .bind(a.email)
                  .bind(a.kdfParamsJson)
                  .bind(a.authKeyHash)
                  .bind(a.encryptedKeyset)
                  .bind(a.keysetFormat)
                  .bind(a.createdAt)
                  .run();
  // ON CONFLICT(email) DO NOTHING makes a taken email insert zero rows. Returning here lets the
  // Transaction roll back, so a failed registration writes no device, token or audit row.
  if (added == 0) return false;
  insertDevice(signIn.device);
  for (const auto& t : signIn.tokens) insertToken(t);
  insertAudit(signIn.audit);
  tx.commit();
  return true;
}

// The same writes as a registration without the account row: either all of them land or none do.
void SqliteStorage::recordSignIn(const SignIn& signIn) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  insertDevice(signIn.device);
  for (const auto& t : signIn.tokens) insertToken(t);
  insertAudit(signIn.audit);
  tx.commit();
}

void SqliteStorage::addAudit(const AuditEvent& event) {
  std::lock_guard lock(mutex_);
  insertAudit(event);
}

// Newest first by id. For example, limit 20 with offset 40 returns the third page of twenty.
std::vector<AuditEvent> SqliteStorage::listAudit(const std::string& userId, int limit, int offset) {
  std::lock_guard lock(mutex_);
  auto& s = prepare(
                "SELECT id, user_id, type, device_id, address, detail, at FROM audit_events "
                "WHERE user_id = ? ORDER BY id DESC LIMIT ? OFFSET ?")
                .bind(userId)
                .bind(limit)
                .bind(offset);
  std::vector<AuditEvent> out;
  while (s.step()) {
    AuditEvent e;
    e.id = s.integer(0);
    e.userId = s.text(1);
    e.type = s.text(2);
    e.deviceId = s.text(3);
    e.address = s.text(4);
    e.detail = s.text(5);
    e.at = s.integer(6);
    out.push_back(std::move(e));
  }
  return out;
}

std::int64_t SqliteStorage::countAudit(const std::string& userId) {
  std::lock_guard lock(mutex_);
  auto& s = prepare("SELECT count(*) FROM audit_events WHERE user_id = ?").bind(userId);
  // count(*) always yields one row, so the step result is not checked.
  s.step();
  auto n = s.integer(0);
  s.reset();
  return n;
}

// ---- tokens

void SqliteStorage::addToken(const Token& token) {
  std::lock_guard lock(mutex_);
  insertToken(token);
}

std::optional<Token> SqliteStorage::tokenByHash(const Bytes& hash) {
  std::lock_guard lock(mutex_);
  auto& s = prepare(
                "SELECT hash, kind, user_id, device_id, issued_at, last_used_at, expires_at, "
                "pending_device_name, pending_platform, failures FROM tokens WHERE hash = ?")
                .bind(hash);
  if (!s.step()) return std::nullopt;
  Token t;
  t.hash = s.blob(0);
  t.kind = static_cast<TokenKind>(s.integer(1));
  t.userId = s.text(2);
  t.deviceId = s.text(3);
  t.issuedAt = s.integer(4);
  t.lastUsedAt = s.integer(5);
  t.expiresAt = s.integer(6);
  t.pendingDeviceName = s.text(7);
  t.pendingPlatform = s.text(8);
  t.failures = static_cast<int>(s.integer(9));
  s.reset();
  return t;
}

// Updates the token's last use and the device's last sighting together, so the two never disagree.
void SqliteStorage::touchToken(const Bytes& hash, const std::string& deviceId, Millis now) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  prepare("UPDATE tokens SET last_used_at = ? WHERE hash = ?").bind(now).bind(hash).run();
  prepare("UPDATE devices SET last_seen_at = ? WHERE id = ?").bind(now).bind(deviceId).run();
  tx.commit();
}

// The DELETE acts as the claim. When two requests present the same refresh token, only the one
// whose DELETE removes the row gets 1 and inserts fresh tokens; the other gets 0 and returns false
// with nothing written. The kind filter keeps any non-refresh hash from being rotated.
bool SqliteStorage::rotateRefreshToken(const Bytes& oldHash, const std::vector<Token>& fresh) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  int spent = prepare("DELETE FROM tokens WHERE hash = ? AND kind = ?")
                  .bind(oldHash)
                  .bind(static_cast<int>(TokenKind::Refresh))
                  .run();
  if (spent == 0) return false;
  for (const auto& t : fresh) insertToken(t);
  tx.commit();
  return true;
}

// Works like rotateRefreshToken for the two-factor step. Spending the Mfa token and recording the
// sign-in happen in one transaction, so one MFA token yields at most one sign-in.
bool SqliteStorage::completeMfaSignIn(const Bytes& mfaHash, const SignIn& signIn) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  int spent = prepare("DELETE FROM tokens WHERE hash = ? AND kind = ?")
                  .bind(mfaHash)
                  .bind(static_cast<int>(TokenKind::Mfa))
                  .run();
  if (spent == 0) return false;
  insertDevice(signIn.device);
  for (const auto& t : signIn.tokens) insertToken(t);
  insertAudit(signIn.audit);
  tx.commit();
  return true;
}

// Counts the failure, then deletes the token once the count reaches the limit. With maxFailures 5,
// the fifth failure raises failures to 5 and removes the token, so later attempts no longer find
// it.
void SqliteStorage::failMfaToken(const Bytes& mfaHash, int maxFailures) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  prepare("UPDATE tokens SET failures = failures + 1 WHERE hash = ?").bind(mfaHash).run();
  prepare("DELETE FROM tokens WHERE hash = ? AND failures >= ?")
      .bind(mfaHash)
      .bind(maxFailures)
      .run();
  tx.commit();
}

void SqliteStorage::purgeExpiredTokens(Millis now) {
  std::lock_guard lock(mutex_);
  // An expiry equal to now counts as expired.
  prepare("DELETE FROM tokens WHERE expires_at <= ?").bind(now).run();
}

// ---- two-factor

void SqliteStorage::setPendingMfaSecret(const std::string& userId, const std::string& secret) {
  std::lock_guard lock(mutex_);
  prepare("UPDATE accounts SET mfa_pending_secret = ? WHERE id = ?")
      .bind(secret)
      .bind(userId)
      .run();
}

// Accepts only a step strictly greater than the last one used, so each TOTP step works once per
// account. With mfa_last_step 100, step 100 returns false, while step 101 returns true and stores
// 101. An unknown userId also returns false.
bool SqliteStorage::claimTotpStep(const std::string& userId, std::int64_t step) {
  std::lock_guard lock(mutex_);
  return prepare("UPDATE accounts SET mfa_last_step = ? WHERE id = ? AND mfa_last_step < ?")
             .bind(step)
             .bind(userId)
             .bind(step)
             .run() == 1;
}

// The used_at IS NULL condition lets each backup code be spent once. A second use, or a hash not
// owned by userId, changes no row and returns false.
bool SqliteStorage::spendBackupCode(const std::string& userId, const Bytes& hash, Millis now) {
  std::lock_guard lock(mutex_);
  return prepare(
             "UPDATE backup_codes SET used_at = ? WHERE user_id = ? AND hash = ? AND used_at IS "
             "NULL")
             .bind(now)
             .bind(userId)
             .bind(hash)
             .run() == 1;
}

// In one transaction: makes the secret live, clears the pending one and stores the step that
// confirmed it so that code cannot be replayed. It then replaces all backup codes and logs the
// event.
void SqliteStorage::enableMfa(const std::string& userId, const std::string& secret,
                              std::int64_t acceptedStep, const std::vector<Bytes>& backupHashes,
                              const AuditEvent& audit) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  prepare(
      "UPDATE accounts SET mfa_enabled = 1, mfa_secret = ?, mfa_pending_secret = '', "
      "mfa_last_step = ? WHERE id = ?")
      .bind(secret)
      .bind(acceptedStep)
      .bind(userId)
      .run();
  // The old codes are deleted before the new set is inserted, so only the latest set can be spent.
  prepare("DELETE FROM backup_codes WHERE user_id = ?").bind(userId).run();
  for (const auto& h : backupHashes)
    prepare("INSERT INTO backup_codes (user_id, hash) VALUES (?, ?)").bind(userId).bind(h).run();
  insertAudit(audit);
  tx.commit();
}

// Turning two-factor off also removes every backup code of the account.
void SqliteStorage::disableMfa(const std::string& userId, const AuditEvent& audit) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  prepare(
      "UPDATE accounts SET mfa_enabled = 0, mfa_secret = '', mfa_pending_secret = '' "
      "WHERE id = ?")
      .bind(userId)
      .run();
  prepare("DELETE FROM backup_codes WHERE user_id = ?").bind(userId).run();
  insertAudit(audit);
  tx.commit();
}

// Same replacement as in enableMfa: the old set goes, the new set and an audit row are written in
// one transaction.
void SqliteStorage::replaceBackupCodes(const std::string& userId, const std::vector<Bytes>& hashes,
                                       const AuditEvent& audit) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  prepare("DELETE FROM backup_codes WHERE user_id = ?").bind(userId).run();
  for (const auto& h : hashes)
    prepare("INSERT INTO backup_codes (user_id, hash) VALUES (?, ?)").bind(userId).bind(h).run();
  insertAudit(audit);
  tx.commit();
}

// Counts only codes that have not been spent.
int SqliteStorage::unusedBackupCodes(const std::string& userId) {
  std::lock_guard lock(mutex_);
  auto& s = prepare("SELECT count(*) FROM backup_codes WHERE user_id = ? AND used_at IS NULL")
                .bind(userId);
  s.step();
  int n = static_cast<int>(s.integer(0));
  s.reset();
  return n;
}

// ---- devices

std::vector<Device> SqliteStorage::listDevices(const std::string& userId) {
  std::lock_guard lock(mutex_);
  // id breaks ties between devices created in the same millisecond, so the order stays stable.
  auto& s =
      prepare("SELECT " DEVICE_COLUMNS " FROM devices WHERE user_id = ? ORDER BY created_at, id")
          .bind(userId);
  std::vector<Device> out;
  while (s.step()) out.push_back(readDevice(s));
  return out;
}

std::optional<Device> SqliteStorage::renameDevice(const std::string& userId,
                                                  const std::string& deviceId,
                                                  const std::string& name,
                                                  const AuditEvent& audit) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  // RETURNING hands back the updated row. Because of the user_id condition, another user's device
  // id matches nothing: the method returns nullopt, rolls back and writes no audit row.
  auto& s =
      prepare("UPDATE devices SET name = ? WHERE id = ? AND user_id = ? RETURNING " DEVICE_COLUMNS)
          .bind(name)
          .bind(deviceId)
          .bind(userId);
  if (!s.step()) return std::nullopt;
  Device d = readDevice(s);
  s.reset();
  insertAudit(audit);
  tx.commit();
  return d;
}

std::optional<Device> SqliteStorage::revokeDevice(const std::string& userId,
                                                  const std::string& deviceId, Millis now,
                                                  const AuditEvent& audit) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  // coalesce keeps the first revocation time. Revoking again therefore returns the device
  // unchanged, but still deletes its tokens and logs an audit event.
  auto& s = prepare(
                "UPDATE devices SET revoked_at = coalesce(revoked_at, ?) WHERE id = ? AND "
                "user_id = ? RETURNING " DEVICE_COLUMNS)
                .bind(now)
                .bind(deviceId)
                .bind(userId);
  if (!s.step()) return std::nullopt;
  Device d = readDevice(s);
  s.reset();
  // Deleting every token of the device ends both its access and its refresh right away.
  prepare("DELETE FROM tokens WHERE device_id = ? AND user_id = ?")
      .bind(deviceId)
      .bind(userId)
      .run();
  insertAudit(audit);
  tx.commit();
  return d;
}

// ---- vaults

std::optional<Vault> SqliteStorage::loadVault(const std::string& userId, const std::string& id) {
  // Takes no lock, since its callers here already hold mutex_. The user_id condition limits the
  // lookup to the owner's vaults.
  auto& s = prepare("SELECT " VAULT_COLUMNS " FROM vaults WHERE id = ? AND user_id = ?")
                .bind(id)
                .bind(userId);
  if (!s.step()) return std::nullopt;
  Vault v = readVault(s);
  s.reset();
  return v;
}

Vault SqliteStorage::createVault(const Vault& vault) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  Vault v = vault;
  // Whatever revision the caller passed is replaced by the account's next revision, so sync picks
  // up the new vault.
  v.revision = bumpRevision(v.userId);
  prepare("INSERT INTO vaults (" VAULT_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(v.id)
      .bind(v.userId)
      .bind(v.nameCt)
      .bind(v.keyWrapped)
      .bind(v.position)
      .bind(v.revision)
      .bind(v.createdAt)
      .bind(v.updatedAt)
      .bind(v.deletedAt)
      .run();
  tx.commit();
  return v;
}

std::optional<Vault> SqliteStorage::renameVault(const std::string& userId, const std::string& id,
                                                const std::string& nameCt, Millis now) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  auto current = loadVault(userId, id);
  // A soft-deleted vault cannot be renamed and answers as not found.
  if (!current || current->deletedAt) return std::nullopt;
  std::int64_t revision = bumpRevision(userId);
  // Filtering by id alone is enough, because loadVault has already checked that the vault belongs
  // to userId.
  prepare("UPDATE vaults SET name_ct = ?, revision = ?, updated_at = ? WHERE id = ?")
      .bind(nameCt)
      .bind(revision)
      .bind(now)
      .bind(id)
      .run();
  // Read again after the update so the answer carries the stored revision and timestamps.
  auto v = loadVault(userId, id);
  tx.commit();
  return v;
}

std::optional<Vault> SqliteStorage::deleteVault(const std::string& userId, const std::string& id,
                                                Millis now) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  auto current = loadVault(userId, id);
  if (!current) return std::nullopt;
  // A second delete returns the stored tombstone without bumping the revision, so repeating the
  // call changes nothing.
  if (current->deletedAt) return current;
  std::int64_t revision = bumpRevision(userId);
  prepare("UPDATE vaults SET deleted_at = ?, revision = ?, updated_at = ? WHERE id = ?")
      .bind(now)
      .bind(revision)
      .bind(now)
      .bind(id)
      .run();
  // Extends the soft delete to the vault's live items, with the vault's revision and a version
  // bump. Clients then see the change, and an update based on the older version conflicts. Items
  // deleted earlier keep their own deletedAt.
  prepare(
      "UPDATE items SET deleted_at = ?, revision = ?, updated_at = ?, version = version + 1 "
      "WHERE vault_id = ? AND user_id = ? AND deleted_at IS NULL")
      .bind(now)
      .bind(revision)
      .bind(now)
      .bind(id)
      .bind(userId)
      .run();
  auto v = loadVault(userId, id);
  tx.commit();
  return v;
}

std::vector<Vault> SqliteStorage::listVaults(const std::string& userId, bool includeDeleted) {
  std::lock_guard lock(mutex_);
  // includeDeleted binds 1 or 0. With 1 the first term is true, so deleted vaults are returned as
  // well.
  auto& s = prepare("SELECT " VAULT_COLUMNS
                    " FROM vaults WHERE user_id = ? AND (? OR deleted_at IS NULL) "
                    "ORDER BY position, created_at, id")
                .bind(userId)
                .bind(includeDeleted);
  std::vector<Vault> out;
  while (s.step()) out.push_back(readVault(s));
  return out;
}

// ---- items

std::optional<Item> SqliteStorage::loadItem(const std::string& userId, const std::string& id) {
  auto& s = prepare("SELECT " ITEM_COLUMNS " FROM items WHERE id = ? AND user_id = ?")
                .bind(id)
                .bind(userId);
  if (!s.step()) return std::nullopt;
  Item i = readItem(s);
  s.reset();
  return i;
}

Result<Item> SqliteStorage::createItem(const Item& item) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  auto vault = loadVault(item.userId, item.vaultId);
  // Items can be created only in an existing, live vault of the same user. Otherwise the result is
  // NotFound and nothing is written.
  if (!vault || vault->deletedAt) return {Outcome::NotFound, std::nullopt};
  Item i = item;
  // Versions start at 1 and rise by one on every update, delete and restore.
  i.version = 1;
  i.revision = bumpRevision(i.userId);
  prepare("INSERT INTO items (" ITEM_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(i.id)
      .bind(i.userId)
      .bind(i.vaultId)
      .bind(i.category)
      .bind(i.contentCt)
      .bind(i.version)
      .bind(i.revision)
      .bind(i.createdAt)
      .bind(i.updatedAt)
      .bind(i.deletedAt)
      .run();
  tx.commit();
  return {Outcome::Ok, i};
}

std::optional<Item> SqliteStorage::getItem(const std::string& userId, const std::string& id) {
  std::lock_guard lock(mutex_);
  return loadItem(userId, id);
}

std::vector<Item> SqliteStorage::listItems(const std::string& userId,
                                           const std::optional<std::string>& vaultId,
                                           bool includeDeleted) {
  std::lock_guard lock(mutex_);
  // ?2 names the second parameter and is used twice, and the bare ? after it becomes parameter 3.
  // The three binds therefore go userId, vaultId, includeDeleted. A null vaultId lists the items
  // of every vault.
  auto& s = prepare("SELECT " ITEM_COLUMNS
                    " FROM items WHERE user_id = ? AND (?2 IS NULL OR vault_id = ?2) "
                    "AND (? OR deleted_at IS NULL) ORDER BY created_at, id")
                .bind(userId)
                .bind(vaultId)
                .bind(includeDeleted);
  std::vector<Item> out;
  while (s.step()) out.push_back(readItem(s));
  return out;
}

Result<Item> SqliteStorage::updateItem(const std::string& userId, const std::string& id,
                                       std::int64_t expectedVersion, const std::string& contentCt,
                                       const std::optional<std::string>& category, Millis now) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  auto current = loadItem(userId, id);
  if (!current) return {Outcome::NotFound, std::nullopt};
  // Optimistic concurrency: if the stored version is 3, a client sending 3 writes and moves it to
  // 4. A client still on 2 gets Conflict with the current item, so it can merge and retry.
  if (current->version != expectedVersion) return {Outcome::Conflict, current};
  std::int64_t revision = bumpRevision(userId);
  // An empty category argument keeps the stored category, which may itself be NULL.
  prepare(
      "UPDATE items SET content_ct = ?, category = ?, version = version + 1, revision = ?, "
      "updated_at = ? WHERE id = ?")
      .bind(contentCt)
      .bind(category ? category : current->category)
      .bind(revision)
      .bind(now)
      .bind(id)
      .run();
  auto updated = loadItem(userId, id);
  tx.commit();
  return {Outcome::Ok, updated};
}

Result<Item> SqliteStorage::deleteItem(const std::string& userId, const std::string& id,
                                       Millis now) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  auto current = loadItem(userId, id);
  if (!current) return {Outcome::NotFound, std::nullopt};
  // Deleting an item that is already deleted returns it unchanged, with Ok and no new revision.
  if (current->deletedAt) return {Outcome::Ok, current};
  std::int64_t revision = bumpRevision(userId);
  prepare(
      "UPDATE items SET deleted_at = ?, version = version + 1, revision = ?, updated_at = ? "
      "WHERE id = ?")
      .bind(now)
      .bind(revision)
      .bind(now)
      .bind(id)
      .run();
  auto updated = loadItem(userId, id);
  tx.commit();
  return {Outcome::Ok, updated};
}

Result<Item> SqliteStorage::restoreItem(const std::string& userId, const std::string& id,
                                        Millis now) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  auto current = loadItem(userId, id);
  if (!current) return {Outcome::NotFound, std::nullopt};
  // Restoring a live item returns it unchanged.
  if (!current->deletedAt) return {Outcome::Ok, current};
  auto vault = loadVault(userId, current->vaultId);
  // An item whose vault is missing or deleted cannot be restored; the result is Conflict with the
  // item as it stands.
  if (!vault || vault->deletedAt) return {Outcome::Conflict, current};
  std::int64_t revision = bumpRevision(userId);
  prepare(
      "UPDATE items SET deleted_at = NULL, version = version + 1, revision = ?, updated_at = ? "
      "WHERE id = ?")
      .bind(revision)
      .bind(now)
      .bind(id)
      .run();
  auto updated = loadItem(userId, id);
  tx.commit();
  return {Outcome::Ok, updated};
}

// Returns the account revision plus every vault and item stamped after since, tombstones included,
// so clients also learn of deletions. A client that last saw revision 7 gets rows stamped 8 and
// above; since 0 gives the full state. Holding mutex_ across the three reads keeps writes through
// this object from landing between them.
SyncAnswer SqliteStorage::sync(const std::string& userId, std::int64_t since) {
  std::lock_guard lock(mutex_);
  SyncAnswer out;
  auto& r = prepare("SELECT revision FROM accounts WHERE id = ?").bind(userId);
  // An unknown account leaves out.revision at SyncAnswer's default.
  if (r.step()) out.revision = r.integer(0);
  r.reset();
  auto& v = prepare("SELECT " VAULT_COLUMNS
                    " FROM vaults WHERE user_id = ? AND revision > ? ORDER BY revision, id")
                .bind(userId)
                .bind(since);
  while (v.step()) out.vaults.push_back(readVault(v));
  auto& i = prepare("SELECT " ITEM_COLUMNS
                    " FROM items WHERE user_id = ? AND revision > ? ORDER BY revision, id")
                .bind(userId)
                .bind(since);
  while (i.step()) out.items.push_back(readItem(i));
  return out;
}

// ---- sends

void SqliteStorage::createSend(const Send& send) {
  std::lock_guard lock(mutex_);
  // views_used always starts at 0, whatever the Send holds.
  prepare(
      "INSERT INTO sends (id, blob, max_views, views_used, passphrase_protected, notify_email, "
      "owner_user_id, created_at, expires_at) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?)")
      .bind(send.id)
      .bind(send.blob)
      .bind(send.maxViews)
      .bind(send.passphraseProtected)
      .bind(send.notifyEmail)
      .bind(send.ownerUserId)
      .bind(send.createdAt)
      .bind(send.expiresAt)
      .run();
}

// Reads the send without counting a view; viewSend is the path that spends one.
std::optional<Send> SqliteStorage::sendById(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto& s = prepare(
                "SELECT id, blob, max_views, views_used, passphrase_protected, notify_email, "
                "owner_user_id, created_at, expires_at FROM sends WHERE id = ?")
                .bind(id);
  if (!s.step()) return std::nullopt;
  Send out;
  out.id = s.text(0);
  out.blob = s.text(1);
  out.maxViews = static_cast<int>(s.integer(2));
  out.viewsUsed = static_cast<int>(s.integer(3));
  out.passphraseProtected = s.integer(4) != 0;
  out.notifyEmail = s.text(5);
  out.ownerUserId = s.text(6);
  out.createdAt = s.integer(7);
  out.expiresAt = s.integer(8);
  s.reset();
  return out;
}

ViewAnswer SqliteStorage::viewSend(const std::string& id, Millis now) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  ViewAnswer out;
  // The counter rises only while views remain and the send has not expired. RETURNING reads the
  // row after the increment: with max_views 3 and views_used 2, this view leaves views_used at 3
  // and reports 0 remaining.
  auto& s = prepare(
                "UPDATE sends SET views_used = views_used + 1 WHERE id = ? AND views_used < "
                "max_views AND expires_at > ? "
                "RETURNING blob, max_views - views_used, notify_email")
                .bind(id)
                .bind(now);
  if (!s.step()) {
    s.reset();
    auto& e = prepare("SELECT 1 FROM sends WHERE id = ?").bind(id);
    // If the update matched nothing, a row that still exists means expired or used up (Gone), and
    // no row means NotFound. Either way the Transaction rolls back without changes.
    out.outcome = e.step() ? Outcome::Gone : Outcome::NotFound;
    e.reset();
    return out;
  }
  out.outcome = Outcome::Ok;
  out.blob = s.text(0);
  out.viewsRemaining = static_cast<int>(s.integer(1));
  // Copied out before the reset, since SQLite's column values stay valid only until the statement
  // moves on.
  std::string notify = s.text(2);
  s.reset();
  // The last view takes the blob with it: nothing readable stays behind.
  if (out.viewsRemaining == 0) prepare("UPDATE sends SET blob = '' WHERE id = ?").bind(id).run();
  // The notification is queued in the same transaction as the view, so when an address is set,
  // every counted view has its outbox row.
  if (!notify.empty())
    prepare(
        "INSERT INTO outbox (recipient, kind, send_id, views_remaining, created_at) "
        "VALUES (?, 'send_viewed', ?, ?, ?)")
        .bind(notify)
        .bind(id)
        .bind(out.viewsRemaining)
        .bind(now)
        .run();
  tx.commit();
  return out;
}

// Works in two stages. The contents of expired or used-up sends are blanked at once, but the rows
// stay until forgetAfter past expiry, and until then a viewer gets Gone rather than NotFound. With
// forgetAfter set to 7 days, a send that expired 3 days ago keeps an empty row, while one that
// expired 8 days ago is removed.
void SqliteStorage::purgeSends(Millis now, Millis forgetAfter) {
  std::lock_guard lock(mutex_);
  Transaction tx(*this);
  prepare(
      "UPDATE sends SET blob = '' WHERE blob != '' AND (expires_at <= ? OR views_used >= "
      "max_views)")
      .bind(now)
      .run();
  prepare("DELETE FROM sends WHERE expires_at <= ?").bind(now - forgetAfter).run();
  tx.commit();
}

// ---- backup

void SqliteStorage::backup(const std::string& source, const std::string& target) {
  // Uses its own pair of connections rather than db_, and takes no lock.
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  // sqlite3_close accepts null, so cleanup can run before either handle is open.
  auto cleanup = [&] {
    sqlite3_close(from);
    sqlite3_close(to);
  };
  if (sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // The message is copied before cleanup closes the handle it belongs to.
    std::string m = sqlite3_errmsg(from);
    cleanup();
    throw std::runtime_error("cannot open " + source + ": " + m);
  }
  // Waits up to 5000 ms for locks on the source before failing.
  sqlite3_busy_timeout(from, 5000);
  if (sqlite3_open_v2(target.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::string m = sqlite3_errmsg(to);
    cleanup();
    throw std::runtime_error("cannot create " + target + ": " + m);
  }
  // Copies the source's main database over the target's main database, replacing whatever the
  // target held.
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (!b) {
    std::string m = sqlite3_errmsg(to);
    cleanup();
    throw std::runtime_error("backup failed: " + m);
  }
  // All pages in one step: the copy is one consistent snapshot of the source.
  int rc = sqlite3_backup_step(b, -1);
  // finish is called before rc is checked, so the backup object is released on both paths.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    std::string m = sqlite3_errstr(rc);
    cleanup();
    throw std::runtime_error("backup failed: " + m);
  }
  // The copy stands alone: one file, no WAL beside it.
  sqlite3_exec(to, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
  cleanup();
}

}  // namespace brevane::server
