/*
 * Implements HKDF with HMAC-SHA256. Extract condenses the input key under a salt into a 32-byte
 * pseudorandom key, and expand chains HMAC blocks under that key until the requested length is
 * filled.
 */
#include "crypto/hkdf.h"

#include <algorithm>

#include "common/error.h"
#include "crypto/hmac_sha256.h"

namespace brevane::crypto {

namespace {
constexpr std::size_t kHashLen = 32;
}

SecretBytes hkdfExtract(const Bytes& salt, const SecretBytes& inputKey) {
  if (salt.empty()) return hmacSha256(Bytes(kHashLen, 0), inputKey);
  return hmacSha256(salt, inputKey);
}

SecretBytes hkdfExpand(const SecretBytes& prk, const Bytes& info, std::size_t length) {
  // Each block yields 32 bytes, and the one-byte counter limits output to 255 blocks. Example:
  // length 40 gives 2 blocks, taking 32 bytes and then 8; length 0 gives no blocks and an empty
  // result.
  std::size_t blocks = (length + kHashLen - 1) / kHashLen;
  if (blocks > 255) throw Error("HKDF-Expand: requested length too large");
  SecretBytes out(length);
  SecretBytes previous;
  std::size_t written = 0;
  for (std::size_t i = 1; i <= blocks; ++i) {
    SecretBytes input(previous.size() + info.size() + 1);
    std::copy(previous.data(), previous.data() + previous.size(), input.data());
    std::copy(info.begin(), info.end(), input.data() + previous.size());
    input.data()[input.size() - 1] = static_cast<std::uint8_t>(i);
    previous = hmacSha256(prk, input);
    std::size_t take = std::min(kHashLen, length - written);
    std::copy(previous.data(), previous.data() + take, out.data() + written);
    written += take;
  }
  return out;
}

SecretBytes hkdf(const SecretBytes& inputKey, const Bytes& salt, const Bytes& info,
                 std::size_t length) {
  return hkdfExpand(hkdfExtract(salt, inputKey), info, length);
}

}  // namespace brevane::crypto
