/*
 * Loads or creates the server's 32-byte secret and derives keyed hashes from it, plus random
 * tokens and constant-time comparison, all through libsodium. loadOrCreate reads DIR/server.secret
 * through readSecret when it exists. Otherwise it writes fresh random bytes to a per-process
 * temporary file and links that file into place, so processes starting at the same moment end up
 * with one secret. loadOrCreate and randomToken call crypto::ready() before using libsodium.
 */
#include "server_secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "crypto/base64url.h"
#include "crypto/sodium_ready.h"

namespace brevane::server {

namespace {

constexpr std::size_t kSecretBytes = 32;

std::runtime_error ioError(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

SecretBytes readSecret(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ioError("cannot open", path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    throw ioError("cannot stat", path);
  }
  // Any group or other permission bit rejects the file. 0600 passes, while 0640 & 077 = 040 and is
  // refused.
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    throw std::runtime_error("refusing " + path + ": it is readable by others (chmod 600)");
  }
  SecretBytes key(kSecretBytes);
  ssize_t n = ::read(fd, key.data(), kSecretBytes);
  ::close(fd);
  // A short file fails here, because the key is only usable at exactly kSecretBytes.
  if (n != static_cast<ssize_t>(kSecretBytes))
    throw std::runtime_error("server secret " + path + " is damaged (expected 32 bytes)");
  return key;
}

}  // namespace

ServerSecret ServerSecret::loadOrCreate(const std::string& dataDir) {
  crypto::ready();
  std::filesystem::create_directories(dataDir);
  ::chmod(dataDir.c_str(), 0700);
  std::string path = dataDir + "/server.secret";
  if (std::filesystem::exists(path)) return ServerSecret(readSecret(path));
  SecretBytes key(kSecretBytes);
  randombytes_buf(key.data(), key.size());
  // The pid in the name keeps simultaneous starts from writing the same file. A leftover from an
  // earlier run with the same pid is removed first.
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw ioError("cannot create", tmp);
  bool ok =
      ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) throw ioError("cannot write", tmp);
  // link() fails when another process created the secret first; then use theirs.
  if (::link(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    if (errno != EEXIST) throw ioError("cannot create", path);
    return ServerSecret(readSecret(path));
  }
  ::unlink(tmp.c_str());
  return ServerSecret(std::move(key));
}

// Two BLAKE2b passes: the purpose hashed under the server key gives a subkey, so different
// purposes yield unrelated hashes of the same data. The subkey is wiped after use.
Bytes ServerSecret::keyedHash(std::string_view purpose, const std::uint8_t* data,
                              std::size_t size) const {
  std::uint8_t subkey[crypto_generichash_KEYBYTES];
  crypto_generichash(subkey, sizeof subkey, reinterpret_cast<const std::uint8_t*>(purpose.data()),
                     purpose.size(), key_.data(), key_.size());
  Bytes out(32);
  crypto_generichash(out.data(), out.size(), data, size, subkey, sizeof subkey);
  sodium_memzero(subkey, sizeof subkey);
  return out;
}

std::string randomToken(std::size_t bytes) {
  crypto::ready();
  Bytes b(bytes);
  randombytes_buf(b.data(), b.size());
  return crypto::toBase64Url(b);
}

bool constantTimeEqual(const Bytes& a, const Bytes& b) {
  // Unequal lengths return false without touching the content. Two empty strings compare equal
  // without calling sodium_memcmp.
  return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace brevane::server
