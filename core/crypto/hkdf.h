#pragma once
#include <string_view>

#include "common/bytes.h"

namespace brevane::crypto {

// RFC 5869 with HMAC-SHA256. An empty salt stands for 32 zero bytes.
SecretBytes hkdfExtract(const Bytes& salt, const SecretBytes& inputKey);
SecretBytes hkdfExpand(const SecretBytes& prk, const Bytes& info, std::size_t length);
SecretBytes hkdf(const SecretBytes& inputKey, const Bytes& salt, const Bytes& info,
                 std::size_t length);
inline SecretBytes hkdf(const SecretBytes& inputKey, const Bytes& salt, std::string_view info,
                        std::size_t length) {
  return hkdf(inputKey, salt, bytesOf(info), length);
}

}  // namespace brevane::crypto
