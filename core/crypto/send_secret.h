#pragma once
// One-time secrets: a text sealed under a random link key that travels in a link's
// fragment, optionally mixed with a passphrase stretched by Argon2id.
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace brevane::crypto {

inline constexpr char kSendAssociatedData[] = "brevane.send.v1";
inline constexpr char kSendPassphraseInfo[] = "brevane.send.pass.v1";
inline constexpr int kSendPassphraseOps = 3;
inline constexpr double kSendPassphraseMem = 33554432;  // 32 MiB

// The blob's `pp`: Argon2id settings as the blob carries them.
struct PassphraseSettings {
  std::string salt;  // base64url, 16 bytes
  double ops = kSendPassphraseOps;
  double mem = kSendPassphraseMem;
};

struct SealedSecret {
  std::string blob;         // compact JSON envelope, plus `pp` with a passphrase
  std::string keyFragment;  // the link key in base64url
  bool passphraseProtected = false;
};

// An empty passphrase counts as none; a passphrase is used exactly as typed.
SealedSecret sealSecret(std::string_view secret,
                        std::optional<std::string_view> passphrase = std::nullopt);

// Raises "This secret is passphrase-protected." when the blob has `pp` and no passphrase is
// given, before any key derivation; a passphrase for a blob without `pp` is ignored.
std::string openSecret(std::string_view blob, std::string_view keyFragment,
                       std::optional<std::string_view> passphrase = std::nullopt);

// Argon2id of the passphrase, then HKDF-SHA256 salted with the link key.
SecretBytes deriveSendKey(std::string_view passphrase, const SecretBytes& linkKey,
                          const PassphraseSettings& settings);

}  // namespace brevane::crypto
