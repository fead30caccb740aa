#pragma once
#include <optional>
#include <string>

#include "common/bytes.h"

namespace brevane::crypto {

inline constexpr char kKdfAlg[] = "argon2id13";
inline constexpr double kDefaultOpsLimit = 3;
inline constexpr double kDefaultMemLimit = 67108864;  // 64 MiB
inline constexpr double kFloorOpsLimit = 2;
inline constexpr double kFloorMemLimit = 19922944;  // 19 MiB

// Argon2id parameters as the core computes with them. Limits are numbers as they arrive
// from JSON; an absent one fails the floor test.
struct KdfParams {
  std::string alg = kKdfAlg;
  std::optional<double> opsLimit;
  std::optional<double> memLimit;
  std::string salt;  // base64url, 16 bytes
};

// The same parameters as the server stores them.
struct WireKdfParams {
  std::string algorithm = "argon2id";
  std::optional<double> memory;  // KiB
  std::optional<double> iterations;
  std::optional<double> parallelism = 1;
  std::string salt;  // standard Base64 with padding
};

KdfParams newKdfParams(std::optional<double> opsLimit = std::nullopt,
                       std::optional<double> memLimit = std::nullopt);
void assertAcceptableKdfParams(const KdfParams& params);
WireKdfParams cryptoToWireKdf(const KdfParams& params);
KdfParams wireToCryptoKdf(const WireKdfParams& wire);

// Argon2id over: trimmed, lower-cased email, a zero byte, the password as typed.
SecretBytes deriveMasterKey(std::string_view password, std::string_view email,
                            const KdfParams& params);

}  // namespace brevane::crypto
