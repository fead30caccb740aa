// JavaScript surface of one-time secret sealing, one-time codes and the password and
// passphrase generators.
#include <emscripten/emscripten.h>
#include <cmath>

#include "binding_util.h"
#include "crypto/base32.h"
#include "crypto/password_generator.h"
#include "crypto/send_secret.h"
#include "crypto/sha1.h"
#include "crypto/totp.h"

namespace brevane::wasm {
namespace {

using namespace brevane::crypto;

// A string argument becomes the passphrase; any other value, including undefined, null or a
// number, means no passphrase, so a numeric passphrase is not converted to text.
std::optional<std::string> optionalText(const val& v) {
  if (v.isString()) return v.as<std::string>();
  return std::nullopt;
}

// Options objects are merged over the defaults: a member that is present replaces the
// default, an absent (undefined) one keeps it.
void mergeBool(const val& options, const char* name, bool& target) {
  if (isAbsent(options)) return;
  val v = options[name];
  if (!v.isUndefined()) target = v.as<bool>();
}
// A JavaScript number as a count: a fraction rounds up (a loop `i < 2.5` runs 3 times);
// anything unusable becomes 0 and fails the ">= 1" checks.
int countOf(const val& v) {
  // A value that is not a number goes through JavaScript's Number(), so the string "12" becomes 12
  // and true becomes 1.
  double n = v.isNumber() ? v.as<double>() : val::global("Number")(v).as<double>();
  // The ±1e9 bound keeps the double inside int range before the cast, so 1e12 becomes 0 instead of
  // overflowing; negative values pass, e.g. -3.2 rounds up to -3.
  return std::isfinite(n) && n > -1e9 && n < 1e9 ? static_cast<int>(std::ceil(n)) : 0;
}
// Follows the same merge rule as mergeBool, but the present value goes through countOf, so a
// length of "8" becomes 8 and 2.5 becomes 3.
void mergeInt(const val& options, const char* name, int& target) {
  if (isAbsent(options)) return;
  val v = options[name];
  if (!v.isUndefined()) target = countOf(v);
}

// Starts from the PasswordOptions defaults and overlays only the members the caller set; an absent
// options object keeps every default.
PasswordOptions passwordOptionsFromVal(const val& v) {
  PasswordOptions o;
  mergeInt(v, "length", o.length);
  mergeBool(v, "uppercase", o.uppercase);
  mergeBool(v, "lowercase", o.lowercase);
  mergeBool(v, "digits", o.digits);
  mergeBool(v, "symbols", o.symbols);
  mergeBool(v, "excludeAmbiguous", o.excludeAmbiguous);
  return o;
}

PassphraseOptions passphraseOptionsFromVal(const val& v) {
  PassphraseOptions o;
  mergeInt(v, "words", o.words);
  // The separator goes through JavaScript's String(), so 1 becomes "1" and null becomes "null",
  // while undefined keeps the default separator.
  if (!isAbsent(v) && !v["separator"].isUndefined()) {
    o.separator = val::global("String")(v["separator"]).as<std::string>();
  }
  mergeBool(v, "capitalize", o.capitalize);
  mergeBool(v, "includeNumber", o.includeNumber);
  return o;
}

// With no config every member keeps its default. Otherwise the secret is always replaced through
// stringOr, while digits, period and algorithm change only when given, and algorithm only when it
// is a string.
TotpConfig totpConfigFromVal(const val& v) {
  TotpConfig c;
  if (isAbsent(v)) return c;
  c.secret = stringOr(v["secret"]);
  mergeInt(v, "digits", c.digits);
  mergeInt(v, "period", c.period);
  if (v["algorithm"].isString()) c.algorithm = v["algorithm"].as<std::string>();
  return c;
}

// Issuer and account appear only when the parsed config holds them; the other four members are
// always set.
val totpConfigToVal(const TotpConfig& c) {
  val o = val::object();
  o.set("secret", c.secret);
  o.set("digits", c.digits);
  o.set("period", c.period);
  o.set("algorithm", c.algorithm);
  if (c.issuer) o.set("issuer", *c.issuer);
  if (c.account) o.set("account", *c.account);
  return o;
}

// Any non-number gives std::nullopt to the callee; a number is floored, so 1234.9 becomes 1234.
std::optional<std::int64_t> optionalTime(const val& v) {
  if (!v.isNumber()) return std::nullopt;
  return static_cast<std::int64_t>(std::floor(v.as<double>()));
}

}  // namespace

// DEFAULT_TOTP as a plain frozen object on the module; an embind constant cannot carry a
// record this early in start-up.
EM_JS(void, publishDefaultTotp, (int digits, int period, const char* algorithm), {
  Module["DEFAULT_TOTP"] = Object.freeze(
      {"secret" : "", "digits" : digits, "period" : period, "algorithm" : UTF8ToString(algorithm)});
});

EMSCRIPTEN_BINDINGS(brevane_crypto_send_otp) {
  using emscripten::function;

  function(
      "sealSecret", +[](std::string secret, val passphrase) {
        // The body runs inside guarded, as most entries here do; sha1 and encodeBase32 are the two
        // that call straight through.
        return guarded([&] {
          auto pass = optionalText(passphrase);
          // The string_view points into pass, which stays alive until sealSecret returns.
          SealedSecret sealed =
              sealSecret(secret, pass ? std::optional<std::string_view>(*pass) : std::nullopt);
          val o = val::object();
          o.set("blob", sealed.blob);
          o.set("keyFragment", sealed.keyFragment);
          o.set("passphraseProtected", sealed.passphraseProtected);
          return o;
        });
      });
  function(
      "openSecret", +[](std::string blob, std::string keyFragment, val passphrase) {
        return guarded([&] {
          auto pass = optionalText(passphrase);
          return openSecret(blob, keyFragment,
                            pass ? std::optional<std::string_view>(*pass) : std::nullopt);
        });
      });
  function(
      "deriveSendKey", +[](std::string passphrase, val linkKey, val settings) {
        return guarded([&] {
          PassphraseSettings s;
          if (!isAbsent(settings)) {
            s.salt = stringOr(settings["salt"]);
            // An absent or non-numeric ops or mem is passed on as NaN rather than a default
            // number.
            s.ops = optionalNumber(settings["ops"]).value_or(NAN);
            s.mem = optionalNumber(settings["mem"]).value_or(NAN);
          }
          // The link key crosses as a Uint8Array and is read as secret bytes; the derived key
          // returns as a new Uint8Array.
          return toUint8Array(deriveSendKey(passphrase, secretFromUint8Array(linkKey), s));
        });
      });

  function(
      "sha1", +[](val data) {
        // Unlike decodeBase32, this body is not wrapped in guarded.
        Bytes bytes = fromUint8Array(data);
        auto digest = sha1(bytes.data(), bytes.size());
        return toUint8Array(digest.data(), digest.size());
      });
  function(
      "decodeBase32",
      +[](std::string text) { return guarded([&] { return toUint8Array(decodeBase32(text)); }); });
  function(
      "encodeBase32", +[](val data) { return encodeBase32(fromUint8Array(data)); });
  function(
      "generateTotp", +[](val config, val timeMs) {
        // The config and time conversions run inside the guarded body together with the
        // generation.
        return guarded(
            [&] { return generateTotp(totpConfigFromVal(config), optionalTime(timeMs)); });
      });
  function(
      "totpTimeRemaining", +[](val period, val timeMs) {
        // The period goes through countOf, so 30.2 becomes 31 and an unusable value becomes 0.
        return guarded([&] { return totpTimeRemaining(countOf(period), optionalTime(timeMs)); });
      });
  function(
      "parseOtpauthUri", +[](std::string uri) {
        return guarded([&] { return totpConfigToVal(parseOtpauthUri(uri)); });
      });
  // DEFAULT_TOTP is published from the C++ values, so the JavaScript defaults and the native ones
  // share one source.
  publishDefaultTotp(DEFAULT_TOTP.digits, DEFAULT_TOTP.period, DEFAULT_TOTP.algorithm.c_str());

  function(
      "generatePassword", +[](val options) {
        return guarded([&] { return generatePassword(passwordOptionsFromVal(options)); });
      });
  function(
      "generatePassphrase", +[](val options) {
        return guarded([&] { return generatePassphrase(passphraseOptionsFromVal(options)); });
      });
  function(
      "passwordEntropyBits", +[](val options) {
        // Uses the same option conversion as generatePassword, so the entropy reported matches
        // what those options would generate.
        return guarded([&] { return passwordEntropyBits(passwordOptionsFromVal(options)); });
      });
  function(
      "passphraseEntropyBits", +[](val options) {
        return guarded([&] { return passphraseEntropyBits(passphraseOptionsFromVal(options)); });
      });
  function(
      "estimateStrength", +[](std::string password) {
        return guarded([&] {
          // Only the entropy and the label cross to JavaScript, as one plain object.
          StrengthEstimate estimate = estimateStrength(password);
          val o = val::object();
          o.set("entropyBits", estimate.entropyBits);
          o.set("label", estimate.label);
          return o;
        });
      });
}

}  // namespace brevane::wasm
