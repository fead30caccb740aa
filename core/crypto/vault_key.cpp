/*
 * Creates a random 32-byte vault key and wraps or unwraps it in an envelope under a user key. Both
 * directions pass the fixed kVaultKeyAd text as associated data.
 */
#include "crypto/vault_key.h"

#include <sodium.h>

#include "common/error.h"
#include "crypto/sodium_ready.h"

namespace brevane::crypto {

namespace {
void assertVaultKeyLength(std::size_t n) {
  if (n != 32) throw Error("Vault key must be 32 bytes, got " + std::to_string(n));
}
}  // namespace

SecretBytes generateVaultKey() {
  ready();
  SecretBytes key(32);
  randombytes_buf(key.data(), key.size());
  return key;
}

Envelope wrapVaultKey(const SecretBytes& vaultKey, const SecretBytes& userKey) {
  assertVaultKeyLength(vaultKey.size());
  Bytes ad = bytesOf(kVaultKeyAd);
  return sealEnvelope(userKey, vaultKey.bytes(), &ad);
}

SecretBytes unwrapVaultKey(const Envelope& wrapped, const SecretBytes& userKey) {
  Bytes ad = bytesOf(kVaultKeyAd);
  SecretBytes key(openEnvelope(userKey, wrapped, &ad));
  // The length is checked after opening too, so an envelope holding a value of another size raises
  // Error instead of returning a wrongly sized key.
  assertVaultKeyLength(key.size());
  return key;
}

}  // namespace brevane::crypto
