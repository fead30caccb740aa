/*
 * Seals a text under a fresh 32-byte random link key. With a non-empty passphrase, it seals under
 * a key built from Argon2id of the passphrase followed by HKDF salted with the link key. The
 * result is a compact JSON envelope blob plus the link key in base64url. openSecret reverses this:
 * it parses the blob, re-derives the key when the blob carries pp settings, rebuilds the Envelope
 * field by field, and calls openEnvelope with the same associated data. The Argon2id salt and
 * limits travel inside the blob, so deriveSendKey validates them before use.
 */
#include "crypto/send_secret.h"

#include <sodium.h>
#include <cmath>

#include "common/error.h"
#include "common/js_format.h"
#include "crypto/base64url.h"
#include "crypto/envelope.h"
#include "crypto/hkdf.h"
#include "crypto/sodium_ready.h"
#include "text/utf8.h"

namespace brevane::crypto {

namespace {

constexpr std::size_t kLinkKeyBytes = 32;
constexpr std::size_t kSaltBytes = crypto_pwhash_SALTBYTES;

// Rejects NaN, infinities and fractions, so ops of 2.5 fails even though it lies inside the range.
bool isWholeNumberIn(double v, double low, double high) {
  return std::isfinite(v) && v == std::floor(v) && v >= low && v <= high;
}

// Only presence and JSON type are checked here; ranges and the salt length are checked in
// deriveSendKey, and extra fields are ignored.
PassphraseSettings settingsFromJson(const Json& pp) {
  if (!pp.is_object()) throw Error("Invalid passphrase settings");
  auto salt = pp.find("salt");
  auto ops = pp.find("ops");
  auto mem = pp.find("mem");
  if (salt == pp.end() || !salt->is_string() || ops == pp.end() || !ops->is_number() ||
      mem == pp.end() || !mem->is_number()) {
    throw Error("Invalid passphrase settings");
  }
  return {salt->get<std::string>(), ops->get<double>(), mem->get<double>()};
}

// Opening keeps a leading byte-order mark: the secret comes back exactly as it was sealed.
std::string decodeSecretText(const Bytes& plain) {
  bool bom = plain.size() >= 3 && plain[0] == 0xEF && plain[1] == 0xBB && plain[2] == 0xBF;
  std::string text = text::utf8Decode(plain);
  return bom ? "\xEF\xBB\xBF" + text : text;
}

}  // namespace

SecretBytes deriveSendKey(std::string_view passphrase, const SecretBytes& linkKey,
                          const PassphraseSettings& settings) {
  ready();
  Bytes salt = fromBase64Url(settings.salt);
  // The salt must decode to exactly crypto_pwhash_SALTBYTES bytes.
  assertLength(salt.size(), kSaltBytes, "salt");
  // A blob carries its own limits; refuse values libsodium cannot take instead of
  // truncating them.
  if (!isWholeNumberIn(settings.ops, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_OPSLIMIT_MAX) ||
      !isWholeNumberIn(settings.mem, crypto_pwhash_MEMLIMIT_MIN,
                       static_cast<double>(crypto_pwhash_MEMLIMIT_MAX))) {
    throw Error("Argon2id refused the limits (ops=" + jsNumberToString(settings.ops) +
                ", mem=" + jsNumberToString(settings.mem) + ")");
  }
  // HKDF mixes the 32-byte Argon2id output with the link key as salt. Neither the passphrase nor
  // the link fragment alone reproduces the sealing key.
  SecretBytes stretched(32);
  if (crypto_pwhash(stretched.data(), stretched.size(), passphrase.data(), passphrase.size(),
                    salt.data(), static_cast<unsigned long long>(settings.ops),
                    static_cast<std::size_t>(settings.mem), crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw Error("Argon2id failed: out of memory or limits refused");
  }
  return hkdf(stretched, linkKey.bytes(), kSendPassphraseInfo, 32);
}

SealedSecret sealSecret(std::string_view secret, std::optional<std::string_view> passphrase) {
  ready();
  SecretBytes linkKey(kLinkKeyBytes);
  randombytes_buf(linkKey.data(), linkKey.size());

  SealedSecret sealed;
  // An empty passphrase is treated as none: no salt is drawn and no pp is written.
  sealed.passphraseProtected = passphrase && !passphrase->empty();
  std::optional<PassphraseSettings> settings;
  // Without a passphrase the link key itself seals the text.
  SecretBytes sealingKey = linkKey;
  if (sealed.passphraseProtected) {
    std::uint8_t salt[kSaltBytes];
    randombytes_buf(salt, sizeof salt);
    settings =
        PassphraseSettings{toBase64Url(salt, sizeof salt), kSendPassphraseOps, kSendPassphraseMem};
    sealingKey = deriveSendKey(*passphrase, linkKey, *settings);
  }

  Bytes ad = bytesOf(kSendAssociatedData);
  Bytes plain = bytesOf(secret);
  // openSecret passes the same kSendAssociatedData; any other value makes opening fail.
  Envelope envelope = sealEnvelope(sealingKey, plain, &ad);
  sodium_memzero(plain.data(), plain.size());

  Json blob = envelopeToJson(envelope);
  if (settings) {
    Json pp = Json::object();
    pp["salt"] = settings->salt;
    // The constants are written as integer JSON values rather than the double fields of settings.
    pp["ops"] = kSendPassphraseOps;
    pp["mem"] = static_cast<std::int64_t>(kSendPassphraseMem);
    blob["pp"] = std::move(pp);
  }
  sealed.blob = jsonStringify(blob);
  // The fragment carries the raw link key, never the derived sealing key.
  sealed.keyFragment = toBase64Url(linkKey);
  return sealed;
}

std::string openSecret(std::string_view blobText, std::string_view keyFragment,
                       std::optional<std::string_view> passphrase) {
  ready();
  Json blob = jsonParse(blobText);
  // The key length is checked further down on the key actually used: the raw link key when there
  // is no pp, and the 32-byte HKDF output when there is.
  SecretBytes linkKey(fromBase64Url(keyFragment));

  // A missing field, or a blob that is not an object, yields a discarded value, which fails every
  // type test below.
  auto field = [&](const char* name) -> Json {
    if (blob.is_object()) {
      auto it = blob.find(name);
      if (it != blob.end()) return *it;
    }
    return Json(Json::value_t::discarded);
  };

  SecretBytes openingKey = linkKey;
  Json pp = field("pp");
  // A pp of null counts as absent.
  if (!pp.is_discarded() && !pp.is_null()) {
    if (!passphrase || passphrase->empty()) throw Error("This secret is passphrase-protected.");
    openingKey = deriveSendKey(*passphrase, linkKey, settingsFromJson(pp));
  }

  Envelope envelope;
  envelope.v = field("v");
  envelope.alg = field("alg");
  Json n = field("n"), ct = field("ct");
  // Key, version and algorithm are reported first, as openEnvelope orders them.
  assertLength(openingKey.size(), kLinkKeyBytes, "key");
  // The n and ct type errors fire only when version and algorithm are correct. Otherwise the empty
  // strings below let openEnvelope report the version or algorithm error first.
  bool headerOk = isNumberEqual(envelope.v, 1) && envelope.alg == Json(kEnvelopeAlg);
  if (headerOk && !n.is_string()) throw Error("Envelope.n must be a string");
  if (headerOk && !ct.is_string()) throw Error("Envelope.ct must be a string");
  envelope.n = n.is_string() ? n.get<std::string>() : "";
  envelope.ct = ct.is_string() ? ct.get<std::string>() : "";
  Bytes ad = bytesOf(kSendAssociatedData);
  Bytes plain = openEnvelope(openingKey, envelope, &ad);
  // The plaintext buffer is wiped after decoding; only the returned string keeps the secret.
  std::string secret = decodeSecretText(plain);
  sodium_memzero(plain.data(), plain.size());
  return secret;
}

}  // namespace brevane::crypto
