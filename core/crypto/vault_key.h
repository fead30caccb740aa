/*
 * Declares vault key creation and wrapping under a user key, with the associated-data label both
 * directions share.
 */
#pragma once
#include "common/bytes.h"
#include "crypto/envelope.h"

namespace brevane::crypto {

inline constexpr char kVaultKeyAd[] = "orv.vaultkey.v1";

SecretBytes generateVaultKey();
Envelope wrapVaultKey(const SecretBytes& vaultKey, const SecretBytes& userKey);
SecretBytes unwrapVaultKey(const Envelope& wrapped, const SecretBytes& userKey);

}  // namespace brevane::crypto
