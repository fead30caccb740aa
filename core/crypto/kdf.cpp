/*
 * Creates, validates and converts Argon2id parameters, and derives the 32-byte master key from
 * email and password with libsodium's crypto_pwhash. Parameters move between the core form (memory
 * limit in bytes, base64url salt) and the server form (memory in KiB, padded standard Base64
 * salt). Derivation decodes the salt strictly and checks the limits against libsodium's range
 * before hashing.
 */
#include "crypto/kdf.h"

#include <sodium.h>
#include <cmath>

#include "common/error.h"
#include "common/js_format.h"
#include "crypto/base64url.h"
#include "crypto/sodium_ready.h"
#include "text/unicode.h"

namespace brevane::crypto {

namespace {

std::string show(const std::optional<double>& v) {
  // Absent limits print as undefined in error messages.
  return v ? jsNumberToString(*v) : std::string("undefined");
}

}  // namespace

KdfParams newKdfParams(std::optional<double> opsLimit, std::optional<double> memLimit) {
  ready();
  std::uint8_t salt[16];
  randombytes_buf(salt, sizeof salt);
  // For 16 bytes without padding this holds 22 characters plus the terminating NUL.
  char encoded[sodium_base64_ENCODED_LEN(16, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(encoded, sizeof encoded, salt, sizeof salt,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  KdfParams p;
  p.opsLimit = opsLimit.value_or(kDefaultOpsLimit);
  p.memLimit = memLimit.value_or(kDefaultMemLimit);
  p.salt = encoded;
  return p;
}

void assertAcceptableKdfParams(const KdfParams& p) {
  bool ok = p.alg == kKdfAlg && p.opsLimit && *p.opsLimit >= kFloorOpsLimit && p.memLimit &&
            *p.memLimit >= kFloorMemLimit;
  if (!ok) {
    throw Error(
        "KDF params below safe floor (alg=argon2id13, opsLimit>=2, memLimit>=19922944); got alg=" +
        p.alg + ", opsLimit=" + show(p.opsLimit) + ", memLimit=" + show(p.memLimit));
  }
}

WireKdfParams cryptoToWireKdf(const KdfParams& p) {
  WireKdfParams w;
  // Math.round: halves go up.
  if (p.memLimit) w.memory = std::floor(*p.memLimit / 1024 + 0.5);
  w.iterations = p.opsLimit;
  w.parallelism = 1;
  std::string salt = p.salt;
  for (char& c : salt) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
  }
  while (salt.size() % 4 != 0) salt.push_back('=');
  w.salt = salt;
  return w;
}

KdfParams wireToCryptoKdf(const WireKdfParams& w) {
  KdfParams p;
  // The wire algorithm and parallelism are not read; the result always names argon2id13.
  p.alg = kKdfAlg;
  p.opsLimit = w.iterations;
  if (w.memory) p.memLimit = 1024 * *w.memory;
  std::string salt = w.salt;
  for (char& c : salt) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  while (!salt.empty() && salt.back() == '=') salt.pop_back();
  p.salt = salt;
  return p;
}

SecretBytes deriveMasterKey(std::string_view password, std::string_view email, const KdfParams& p) {
  ready();
  if (p.alg != kKdfAlg) throw Error("Unsupported KDF alg: " + p.alg);
  Bytes salt = fromBase64UrlStrict(p.salt);
  if (salt.size() != crypto_pwhash_SALTBYTES) {
    throw Error("KDF salt must be 16 bytes, got " + std::to_string(salt.size()));
  }
  // Trimming and lower-casing make an address typed in any case give the same key; the zero byte
  // separates it from the password.
  std::string normalizedEmail = text::toLowerCase(text::trim(email));
  SecretBytes input(normalizedEmail.size() + 1 + password.size());
  std::copy(normalizedEmail.begin(), normalizedEmail.end(), input.data());
  input.data()[normalizedEmail.size()] = 0;
  std::copy(password.begin(), password.end(), input.data() + normalizedEmail.size() + 1);

  // An absent limit becomes 0, below libsodium's minimum, so it is refused; NaN fails every
  // comparison and is refused too. Only libsodium's range and whole values are tested here, not
  // the kFloor values, and the whole-value test keeps the casts below exact.
  double ops = p.opsLimit.value_or(0), mem = p.memLimit.value_or(0);
  if (!(ops >= crypto_pwhash_OPSLIMIT_MIN && ops <= crypto_pwhash_OPSLIMIT_MAX &&
        mem >= crypto_pwhash_MEMLIMIT_MIN &&
        mem <= static_cast<double>(crypto_pwhash_MEMLIMIT_MAX) && ops == std::floor(ops) &&
        mem == std::floor(mem))) {
    throw Error("Argon2id refused the limits (opsLimit=" + show(p.opsLimit) +
                ", memLimit=" + show(p.memLimit) + ")");
  }
  SecretBytes key(32);
  if (crypto_pwhash(key.data(), key.size(), reinterpret_cast<const char*>(input.data()),
                    input.size(), salt.data(), static_cast<unsigned long long>(ops),
                    static_cast<std::size_t>(mem), crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw Error("Argon2id failed: out of memory or limits refused");
  }
  return key;
}

}  // namespace brevane::crypto
