#include "migrations.h"

#include <stdexcept>
#include <string>

namespace brevane::server {

namespace {

// Append only: a released step never changes.
const char* const kSteps[] = {
    // 1: accounts, devices, tokens, two-factor, audit, vaults, items, sends, outbox.
    R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  kdf_params TEXT NOT NULL,
  auth_key_hash BLOB NOT NULL,
  encrypted_keyset TEXT NOT NULL,
  keyset_format INTEGER NOT NULL,
  mfa_enabled INTEGER NOT NULL DEFAULT 0,
  mfa_secret TEXT NOT NULL DEFAULT '',
  mfa_pending_secret TEXT NOT NULL DEFAULT '',
  mfa_last_step INTEGER NOT NULL DEFAULT -1,
  revision INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE devices (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES accounts(id),
  name TEXT NOT NULL,
  platform TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER,
  revoked_at INTEGER
);
CREATE INDEX devices_user ON devices(user_id);
CREATE TABLE tokens (
  hash BLOB PRIMARY KEY,
  kind INTEGER NOT NULL,
  user_id TEXT NOT NULL REFERENCES accounts(id),
  device_id TEXT NOT NULL,
  issued_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  pending_device_name TEXT NOT NULL DEFAULT '',
  pending_platform TEXT NOT NULL DEFAULT '',
  failures INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE INDEX tokens_device ON tokens(device_id);
CREATE INDEX tokens_expiry ON tokens(expires_at);
CREATE TABLE backup_codes (
  user_id TEXT NOT NULL REFERENCES accounts(id),
  hash BLOB NOT NULL,
  used_at INTEGER,
  PRIMARY KEY (user_id, hash)
) WITHOUT ROWID;
CREATE TABLE audit_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES accounts(id),
  type TEXT NOT NULL,
  device_id TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT '',
  at INTEGER NOT NULL
);
CREATE INDEX audit_user ON audit_events(user_id, id);
CREATE TABLE vaults (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES accounts(id),
  name_ct TEXT NOT NULL,
  key_wrapped TEXT NOT NULL,
  position INTEGER NOT NULL,
  revision INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX vaults_user_revision ON vaults(user_id, revision);
CREATE TABLE items (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES accounts(id),
  vault_id TEXT NOT NULL REFERENCES vaults(id),
  category TEXT,
  content_ct TEXT NOT NULL,
  version INTEGER NOT NULL,
  revision INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER
);
CREATE INDEX items_user_revision ON items(user_id, revision);
CREATE INDEX items_vault ON items(vault_id);
CREATE TABLE sends (
  id TEXT PRIMARY KEY,
  blob TEXT NOT NULL,
  max_views INTEGER NOT NULL,
  views_used INTEGER NOT NULL DEFAULT 0,
  passphrase_protected INTEGER NOT NULL,
  notify_email TEXT NOT NULL DEFAULT '',
  owner_user_id TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX sends_expiry ON sends(expires_at);
CREATE TABLE outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  recipient TEXT NOT NULL,
  kind TEXT NOT NULL,
  send_id TEXT NOT NULL,
  views_remaining INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  sent_at INTEGER
);
)sql",
};

// A fully migrated database reaches a version equal to the number of steps, so appending a step to
// kSteps raises it by one.
constexpr int kStepCount = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);

// sqlite3_exec runs every statement in the string, which lets one step hold many CREATE
// statements. SQLite allocates the error text, so it is copied and then freed before the throw.
void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("database migration failed: " + message);
  }
}

int userVersion(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
  int v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
  sqlite3_finalize(st);
  return v;
}

}  // namespace

int latestSchemaVersion() {
  return kStepCount;
}

void migrate(sqlite3* db) {
  int current = userVersion(db);
  // A program meeting a newer schema stops here instead of running against tables it does not
  // know.
  if (current > kStepCount)
    throw std::runtime_error("the database schema (version " + std::to_string(current) +
                             ") is newer than this server understands (" +
                             std::to_string(kStepCount) + ")");
  for (int v = current; v < kStepCount; ++v) {
    // BEGIN IMMEDIATE takes the write lock when the step starts rather than at its first write.
    exec(db, "BEGIN IMMEDIATE");
    try {
      exec(db, kSteps[v]);
      // The version is set inside the transaction, so the step and its recorded version commit
      // together or not at all. From version 0, kSteps[0] runs and the version becomes 1.
      exec(db, ("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
      exec(db, "COMMIT");
    } catch (...) {
      // A failure of the rollback itself is ignored, so the rethrown error is the step's own.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
}

}  // namespace brevane::server
