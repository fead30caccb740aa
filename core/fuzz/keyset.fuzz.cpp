// Keyset opening with the right key: whatever plaintext an attacker-controlled (or corrupted)
// server record carries, opening fails with an error or yields a keyset, never a crash.
#include <sodium.h>

#include "common/error.h"
#include "crypto/keyset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevane;
  static const SecretBytes auk(Bytes(32, 0x24));
  static const Bytes ad = bytesOf(crypto::kKeysetAd);
  // Seal the fuzz input as keyset plaintext so the parser behind the cipher is reached.
  crypto::Envelope env = crypto::sealEnvelope(auk, Bytes(data, data + size), &ad);
  try {
    crypto::decryptKeyset(env, auk);
  } catch (const Error&) {
  }
  // And the envelope layer itself with the raw input as the serialised record.
  try {
    crypto::decryptKeyset(
        crypto::deserializeEnvelope(std::string_view(reinterpret_cast<const char*>(data), size)),
        auk);
  } catch (const Error&) {
  }
  return 0;
}
