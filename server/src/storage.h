#pragma once
// What the server keeps, behind one narrow interface: every operation is one atomic unit
// (one transaction), so another backend (PostgreSQL) only has to implement this class.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace brevane::server {

using Millis = std::int64_t;

struct Account {
  std::string id;
  std::string email;
  std::string kdfParamsJson;  // the wire KDF parameters as received
  Bytes authKeyHash;
  std::string encryptedKeyset;
  int keysetFormat = 1;
  bool mfaEnabled = false;
  std::string mfaSecret;          // base32, while two-factor is on
  std::string mfaPendingSecret;   // base32, between setup and enable
  std::int64_t mfaLastStep = -1;  // the last time step whose code was accepted
  std::int64_t revision = 0;
  Millis createdAt = 0;
};

struct Device {
  std::string id;
  std::string userId;
  std::string name;
  std::string platform;
  Millis createdAt = 0;
  std::optional<Millis> lastSeenAt;
  std::optional<Millis> revokedAt;
};

enum class TokenKind { Access, Refresh, Mfa };

struct Token {
  Bytes hash;
  TokenKind kind = TokenKind::Access;
  std::string userId;
  std::string deviceId;  // empty for an MFA token
  Millis issuedAt = 0;
  Millis lastUsedAt = 0;
  Millis expiresAt = 0;  // hard limit
  // MFA tokens only: the device to create once the code verifies, and failed tries.
  std::string pendingDeviceName;
  std::string pendingPlatform;
  int failures = 0;
};

struct AuditEvent {
  std::int64_t id = 0;
  std::string userId;
  std::string type;
  std::string deviceId;
  std::string address;
  std::string detail;
  Millis at = 0;
};

struct Vault {
  std::string id;
  std::string userId;
  std::string nameCt;
  std::string keyWrapped;
  std::int64_t position = 0;
  std::int64_t revision = 0;
  Millis createdAt = 0;
  Millis updatedAt = 0;
  std::optional<Millis> deletedAt;
};

struct Item {
  std::string id;
  std::string userId;
  std::string vaultId;
  std::optional<std::string> category;
  std::string contentCt;
  std::int64_t version = 1;
  std::int64_t revision = 0;
  Millis createdAt = 0;
  Millis updatedAt = 0;
  std::optional<Millis> deletedAt;
};

struct Send {
  std::string id;
  std::string blob;  // empty once purged
  int maxViews = 1;
  int viewsUsed = 0;
  bool passphraseProtected = false;
  std::string notifyEmail;
  std::string ownerUserId;
  Millis createdAt = 0;
  Millis expiresAt = 0;
};

struct SignIn {
  Device device;
  std::vector<Token> tokens;  // access and refresh
  AuditEvent audit;
};

enum class Outcome { Ok, NotFound, Conflict, Gone };

template <class T>
struct Result {
  Outcome outcome = Outcome::NotFound;
  std::optional<T> value;
};

struct SyncAnswer {
  std::vector<Vault> vaults;
  std::vector<Item> items;
  std::int64_t revision = 0;
};

struct ViewAnswer {
  Outcome outcome = Outcome::NotFound;  // Ok, NotFound or Gone
  std::string blob;
  int viewsRemaining = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Accounts and sign-in.
  virtual std::optional<Account> accountByEmail(const std::string& email) = 0;
  virtual std::optional<Account> accountById(const std::string& userId) = 0;
  // False when the email is taken; nothing is written then.
  virtual bool registerAccount(const Account& account, const SignIn& signIn) = 0;
  virtual void recordSignIn(const SignIn& signIn) = 0;
  virtual void addAudit(const AuditEvent& event) = 0;
  virtual std::vector<AuditEvent> listAudit(const std::string& userId, int limit, int offset) = 0;
  virtual std::int64_t countAudit(const std::string& userId) = 0;

  // Tokens (looked up by their keyed hash).
  virtual void addToken(const Token& token) = 0;
  virtual std::optional<Token> tokenByHash(const Bytes& hash) = 0;
  // Marks an access token used now and its device seen now.
  virtual void touchToken(const Bytes& hash, const std::string& deviceId, Millis now) = 0;
  // Replaces a refresh token by a new pair; false when the old one was already spent.
  virtual bool rotateRefreshToken(const Bytes& oldHash, const std::vector<Token>& fresh) = 0;
  // Completes a two-factor sign-in: spends the MFA token and signs in; false when spent.
  virtual bool completeMfaSignIn(const Bytes& mfaHash, const SignIn& signIn) = 0;
  // Counts a wrong code against an MFA token; the token ends after `maxFailures`.
  virtual void failMfaToken(const Bytes& mfaHash, int maxFailures) = 0;
  virtual void purgeExpiredTokens(Millis now) = 0;

  // Two-factor state.
  virtual void setPendingMfaSecret(const std::string& userId, const std::string& secret) = 0;
  // Accepts time step `step` only when it is later than the last accepted one.
  virtual bool claimTotpStep(const std::string& userId, std::int64_t step) = 0;
  // Marks an unused backup code used; false when there is none with that hash.
  virtual bool spendBackupCode(const std::string& userId, const Bytes& hash, Millis now) = 0;
  virtual void enableMfa(const std::string& userId, const std::string& secret,
                         std::int64_t acceptedStep, const std::vector<Bytes>& backupHashes,
                         const AuditEvent& audit) = 0;
  virtual void disableMfa(const std::string& userId, const AuditEvent& audit) = 0;
  virtual void replaceBackupCodes(const std::string& userId, const std::vector<Bytes>& hashes,
                                  const AuditEvent& audit) = 0;
  virtual int unusedBackupCodes(const std::string& userId) = 0;

  // Devices.
  virtual std::vector<Device> listDevices(const std::string& userId) = 0;
  virtual std::optional<Device> renameDevice(const std::string& userId, const std::string& deviceId,
                                             const std::string& name, const AuditEvent& audit) = 0;
  // Revokes the device and ends all its tokens at once.
  virtual std::optional<Device> revokeDevice(const std::string& userId, const std::string& deviceId,
                                             Millis now, const AuditEvent& audit) = 0;

  // Vaults.
  virtual Vault createVault(const Vault& vault) = 0;
  virtual std::optional<Vault> renameVault(const std::string& userId, const std::string& id,
                                           const std::string& nameCt, Millis now) = 0;
  // Soft-deletes the vault and every item in it.
  virtual std::optional<Vault> deleteVault(const std::string& userId, const std::string& id,
                                           Millis now) = 0;
  virtual std::vector<Vault> listVaults(const std::string& userId, bool includeDeleted) = 0;

  // Items. NotFound covers other users' records: they do not exist for the caller.
  virtual Result<Item> createItem(const Item& item) = 0;  // NotFound: no such live vault
  virtual std::optional<Item> getItem(const std::string& userId, const std::string& id) = 0;
  virtual std::vector<Item> listItems(const std::string& userId,
                                      const std::optional<std::string>& vaultId,
                                      bool includeDeleted) = 0;
  // Conflict carries the current item.
  virtual Result<Item> updateItem(const std::string& userId, const std::string& id,
                                  std::int64_t expectedVersion, const std::string& contentCt,
                                  const std::optional<std::string>& category, Millis now) = 0;
  virtual Result<Item> deleteItem(const std::string& userId, const std::string& id, Millis now) = 0;
  // Conflict: the item's vault is deleted.
  virtual Result<Item> restoreItem(const std::string& userId, const std::string& id,
                                   Millis now) = 0;
  virtual SyncAnswer sync(const std::string& userId, std::int64_t since) = 0;

  // One-time secrets.
  virtual void createSend(const Send& send) = 0;
  virtual std::optional<Send> sendById(const std::string& id) = 0;
  // Spends one view atomically and queues the notification when one was asked for.
  virtual ViewAnswer viewSend(const std::string& id, Millis now) = 0;
  // Drops the blobs of expired secrets and forgets secrets long past expiry.
  virtual void purgeSends(Millis now, Millis forgetAfter) = 0;
};

}  // namespace brevane::server
