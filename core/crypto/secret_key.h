#pragma once
#include <string>
#include <string_view>

namespace brevane::crypto {

inline constexpr char kSecretKeyAlphabet[] = "ABCDEFGHJKMNPQRSTUWXYZ23456789";
inline constexpr std::size_t kSecretKeyPayloadLength = 27;

std::string generateSecretKey();
// Trimmed, upper-cased, "BV-"/"BV" prefix and every dash removed; nothing else checked.
std::string normalizeSecretKey(std::string_view text);
// "BV-XXXXXX-XXXXXX-XXXXX-XXXXX-XXXXX".
std::string formatSecretKey(std::string_view text);

}  // namespace brevane::crypto
