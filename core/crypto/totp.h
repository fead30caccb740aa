#pragma once
// Time-based one-time codes (RFC 6238 over RFC 4226 truncation) and otpauth URIs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "crypto/hmac.h"

namespace brevane::crypto {

struct TotpConfig {
  std::string secret;  // Base32
  int digits = 6;
  int period = 30;  // seconds
  std::string algorithm = "SHA1";
  std::optional<std::string> issuer;
  std::optional<std::string> account;
};

inline const TotpConfig DEFAULT_TOTP{};

// Milliseconds since 1970 UTC now.
std::int64_t nowMs();

// The code for `config` at `timeMs` (default now). The Base32 secret is read with
// decodeBase32; an algorithm other than "SHA256"/"SHA512" means SHA-1.
// Raises for digits outside 1..10, a period below 1 or a time before 1970.
std::string generateTotp(const TotpConfig& config, std::optional<std::int64_t> timeMs = {});

// The same from raw secret bytes, for callers that hold the secret decoded (the server).
std::string generateTotp(const std::uint8_t* secret, std::size_t secretSize, std::int64_t timeMs,
                         int digits = 6, int period = 30,
                         HashAlgorithm algorithm = HashAlgorithm::Sha1);

// RFC 4226 truncation of the HMAC of an 8-byte big-endian counter.
std::string generateHotp(const std::uint8_t* secret, std::size_t secretSize, std::uint64_t counter,
                         int digits, HashAlgorithm algorithm = HashAlgorithm::Sha1);

// Whole seconds left in the current window, from `period` down to 1.
int totpTimeRemaining(int period, std::optional<std::int64_t> timeMs = {});

// Reads an "otpauth://totp/..." URI the way a browser's URL parser does.
TotpConfig parseOtpauthUri(std::string_view uri);

}  // namespace brevane::crypto
