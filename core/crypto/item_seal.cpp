/*
 * Encrypts and decrypts item text under a vault key, binding each envelope to its vault and item
 * ids through associated data so it does not open under another pair.
 */
#include "crypto/item_seal.h"

#include "text/unicode.h"
#include "text/utf8.h"

namespace brevane::crypto {

Bytes itemAad(const ItemRef& ref) {
  // Example: vaultId "ab" and itemId "c" give "orv.item.v1|2:ab|1:c"; the length prefixes fix
  // where each id ends.
  std::string ad = "orv.item.v1|" + std::to_string(text::utf16Length(ref.vaultId)) + ":" +
                   ref.vaultId + "|" + std::to_string(text::utf16Length(ref.itemId)) + ":" +
                   ref.itemId;
  return bytesOf(ad);
}

Envelope encryptItem(const SecretBytes& vaultKey, std::string_view plaintext, const ItemRef& ref) {
  Bytes ad = itemAad(ref);
  return sealEnvelope(vaultKey, bytesOf(plaintext), &ad);
}

std::string decryptItem(const SecretBytes& vaultKey, const Envelope& envelope, const ItemRef& ref) {
  Bytes ad = itemAad(ref);
  return text::utf8Decode(openEnvelope(vaultKey, envelope, &ad));
}

}  // namespace brevane::crypto
