/*
 * Derives the account unlock key and the auth key from a single master key. An HKDF extract over
 * the master key and the normalised secret key is expanded to 32 bytes under a separate label for
 * each key, so the two keys differ even though their inputs are the same.
 */
#include "crypto/account_keys.h"

#include "crypto/hkdf.h"
#include "crypto/secret_key.h"

namespace brevane::crypto {

namespace {

SecretBytes deriveLabelled(const SecretBytes& masterKey, std::string_view secretKey,
                           std::string_view label) {
  SecretBytes prk = hkdfExtract(bytesOf(normalizeSecretKey(secretKey)), masterKey);
  return hkdfExpand(prk, bytesOf(label), 32);
}

}  // namespace

SecretBytes deriveAccountUnlockKey(const SecretBytes& masterKey, std::string_view secretKey) {
  return deriveLabelled(masterKey, secretKey, kAukLabel);
}

SecretBytes deriveAuthKey(const SecretBytes& masterKey, std::string_view secretKey) {
  return deriveLabelled(masterKey, secretKey, kAuthLabel);
}

}  // namespace brevane::crypto
