/*
 * Declarations for a user keyset: a symmetric user key plus X25519 encryption and Ed25519 signing
 * key pairs. The keyset is generated, sealed into an Envelope under an account unlock key, and
 * opened again under that key.
 */
#pragma once
#include "common/bytes.h"
#include "crypto/envelope.h"

namespace brevane::crypto {

inline constexpr char kKeysetAd[] = "orv.keyset.v1";

struct KeyPair {
  SecretBytes publicKey;
  SecretBytes privateKey;
};

struct UserKeyset {
  SecretBytes userKey;
  KeyPair encryptionKeyPair;  // X25519
  KeyPair signingKeyPair;     // Ed25519; private key is seed + public key (64 bytes)
};

UserKeyset generateUserKeyset();
Envelope encryptKeyset(const UserKeyset& keyset, const SecretBytes& accountUnlockKey);
UserKeyset decryptKeyset(const Envelope& envelope, const SecretBytes& accountUnlockKey);

}  // namespace brevane::crypto
