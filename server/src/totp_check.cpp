/*
 * Wraps the crypto library's TOTP code generator for the server: a Base32 secret is decoded, and a
 * code is made for a 30-second time step or checked against a submitted code. A step number times
 * kPeriod times 1000 gives the millisecond time passed to generateTotp, so totpCodeForStep and
 * matchTotpStep agree on which code belongs to which step. newTotpSecret makes the Base32 secret
 * that the other two decode.
 */
#include "totp_check.h"

#include "crypto/base32.h"
#include "crypto/sodium_ready.h"
#include "crypto/totp.h"

namespace brevane::server {

namespace {
constexpr int kPeriod = 30;
constexpr int kDigits = 6;
constexpr std::size_t kSecretBytes = 20;
}  // namespace

std::string totpCodeForStep(const std::string& secretBase32, std::int64_t step) {
  SecretBytes secret = crypto::decodeBase32(secretBase32);
  return crypto::generateTotp(secret.data(), secret.size(), step * kPeriod * 1000, kDigits,
                              kPeriod);
}

std::optional<std::int64_t> matchTotpStep(const std::string& secretBase32, std::string_view code,
                                          std::int64_t nowMillis) {
  // A code of any other length is refused before the secret is decoded or any candidate is
  // computed.
  if (code.size() != static_cast<std::size_t>(kDigits)) return std::nullopt;
  SecretBytes secret = crypto::decodeBase32(secretBase32);
  // Integer division gives the step: nowMillis 95,000 is 95 seconds, step 3, so steps 2, 3 and 4
  // are tried.
  const std::int64_t current = nowMillis / 1000 / kPeriod;
  std::optional<std::int64_t> match;
  // Every candidate is computed and compared, so timing does not tell which step matched.
  for (std::int64_t step = current - 1; step <= current + 1; ++step) {
    std::string expected =
        crypto::generateTotp(secret.data(), secret.size(), step * kPeriod * 1000, kDigits, kPeriod);
    // The !match test keeps the earliest matching step if two candidates produce the same code.
    if (sodium_memcmp(expected.data(), code.data(), expected.size()) == 0 && !match) match = step;
  }
  return match;
}

std::string newTotpSecret() {
  crypto::ready();
  // 20 bytes are 160 bits, exactly 32 Base32 characters, so the encoding needs no padding.
  SecretBytes secret(kSecretBytes);
  randombytes_buf(secret.data(), secret.size());
  return crypto::encodeBase32(secret);
}

}  // namespace brevane::server
