#pragma once
// The server's own secret: made at first start, kept in the data directory with mode 0600,
// and the root of every keyed hash (tokens, authentication keys, backup codes) and of the
// stand-in parameters that prelogin answers for unknown emails.
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace brevane::server {

class ServerSecret {
 public:
  // Reads DIR/server.secret, creating it (and DIR) with fresh random bytes when absent.
  static ServerSecret loadOrCreate(const std::string& dataDir);
  explicit ServerSecret(SecretBytes key) : key_(std::move(key)) {}

  // Keyed BLAKE2b of `data` under a subkey for `purpose`: 32 bytes.
  Bytes keyedHash(std::string_view purpose, const std::uint8_t* data, std::size_t size) const;
  Bytes keyedHash(std::string_view purpose, std::string_view data) const {
    return keyedHash(purpose, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  }

 private:
  SecretBytes key_;
};

// Random bytes in base64url: tokens and ids.
std::string randomToken(std::size_t bytes);

// Equal-length byte strings compared in constant time.
bool constantTimeEqual(const Bytes& a, const Bytes& b);

}  // namespace brevane::server
