/*
 * Declares item encryption bound to a vault id and an item id, along with the associated-data
 * builder that both directions share.
 */
#pragma once
#include <string>

#include "common/bytes.h"
#include "crypto/envelope.h"

namespace brevane::crypto {

// Both ids must be the same at decryption as at encryption.
struct ItemRef {
  std::string vaultId;
  std::string itemId;
};

// "orv.item.v1|{len}:{vaultId}|{len}:{itemId}", lengths in UTF-16 code units.
Bytes itemAad(const ItemRef& ref);
Envelope encryptItem(const SecretBytes& vaultKey, std::string_view plaintext, const ItemRef& ref);
std::string decryptItem(const SecretBytes& vaultKey, const Envelope& envelope, const ItemRef& ref);

}  // namespace brevane::crypto
