#pragma once
#include <string_view>

#include "common/bytes.h"

namespace brevane::crypto {

inline constexpr char kAukLabel[] = "orv.auk.v1";
inline constexpr char kAuthLabel[] = "orv.auth.v1";

// Both take the Secret Key in any accepted form; the salt is its normalised payload.
SecretBytes deriveAccountUnlockKey(const SecretBytes& masterKey, std::string_view secretKey);
SecretBytes deriveAuthKey(const SecretBytes& masterKey, std::string_view secretKey);

}  // namespace brevane::crypto
