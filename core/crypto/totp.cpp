#include "crypto/totp.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "common/error.h"
#include "crypto/base32.h"
#include "crypto/sodium_ready.h"
#include "text/unicode.h"
#include "text/url.h"

namespace brevane::crypto {

namespace {

// `new URL` throws a TypeError for text that is not a URL.
class InvalidUrlError : public Error {
 public:
  InvalidUrlError() : Error("Invalid URL") {}
  const char* name() const noexcept override { return "TypeError"; }
};

// The upper bound of 10 matches the truncated value, which is at most 2147483647 and so has at
// most 10 decimal digits; 10^10 still fits the uint64 modulus.
void checkDigits(int digits) {
  if (digits < 1 || digits > 10) {
    throw Error("TOTP digits must be from 1 to 10, got " + std::to_string(digits));
  }
}
// The period is a divisor in both generateTotp and totpTimeRemaining, so zero and negatives are
// refused.
void checkPeriod(int period) {
  if (period < 1)
    throw Error("TOTP period must be at least 1 second, got " + std::to_string(period));
}
void checkTime(std::int64_t timeMs) {
  // Negative times are refused before the floored counter is cast to an unsigned value.
  if (timeMs < 0) throw Error("TOTP time must not be before 1970");
}

// parseInt(text, 10): leading white space, an optional sign, then the longest run of digits.
std::optional<long long> parseDecimalPrefix(std::string_view raw) {
  std::string text = text::trim(raw);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Digits keep being consumed after the value reaches 10^12 but stop adding, so a run like
    // 99999999999999999999 cannot overflow. The capped value still lies outside int range, so
    // readIntParam rejects it.
    if (value < 1'000'000'000'000LL) value = value * 10 + (text[i] - '0');
    ++i;
  }
  // No digits after the optional sign means no number, as with "abc" or "-". Trailing text after
  // the digits is ignored, so "8x" gives 8.
  if (i == start) return std::nullopt;
  return negative ? -value : value;
}

// `digits` and `period`: a decimal integer, the default when absent or empty.
int readIntParam(const std::optional<std::string>& value, int fallback, const char* name) {
  // An empty parameter, as in "digits=", takes the default rather than failing.
  if (!value || value->empty()) return fallback;
  auto parsed = parseDecimalPrefix(*value);
  if (!parsed || *parsed < std::numeric_limits<int>::min() ||
      *parsed > std::numeric_limits<int>::max()) {
    throw Error(std::string("Invalid otpauth ") + name + ": " + *value);
  }
  return static_cast<int>(*parsed);
}

// Drops every code point that isJsWhitespace accepts, so a pasted secret like "JBSW Y3DP" loses
// its space.
std::string removeWhitespace(std::string_view textIn) {
  std::u32string out;
  for (char32_t c : text::toCodePoints(textIn))
    if (!text::isJsWhitespace(c)) out += c;
  return text::fromCodePoints(out);
}

}  // namespace

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string generateHotp(const std::uint8_t* secret, std::size_t secretSize, std::uint64_t counter,
                         int digits, HashAlgorithm algorithm) {
  checkDigits(digits);
  std::uint8_t message[8];
  // The counter is written big-endian, low byte last: counter 1 gives seven zero bytes followed by
  // 01.
  for (int i = 7; i >= 0; --i, counter >>= 8) message[i] = static_cast<std::uint8_t>(counter);
  SecretBytes mac = hmac(algorithm, secret, secretSize, message, sizeof message);
  // The low nibble of the last MAC byte picks a 4-byte window. With an offset of at most 15,
  // offset+3 is at most 18, which stays inside a 20-byte SHA-1 MAC.
  std::size_t offset = mac[mac.size() - 1] & 0x0F;
  // Masking the top bit leaves a 31-bit value, at most 2147483647.
  std::uint32_t number = (std::uint32_t{mac[offset]} & 0x7F) << 24 |
                         std::uint32_t{mac[offset + 1]} << 16 |
                         std::uint32_t{mac[offset + 2]} << 8 | std::uint32_t{mac[offset + 3]};
  std::uint64_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;
  std::string code = std::to_string(number % modulus);
  // Left-pads with zeros to exactly `digits` characters: number 12345 with 6 digits gives
  // "012345".
  return std::string(static_cast<std::size_t>(digits) - std::min<std::size_t>(code.size(), digits),
                     '0') +
         code;
}

std::string generateTotp(const std::uint8_t* secret, std::size_t secretSize, std::int64_t timeMs,
                         int digits, int period, HashAlgorithm algorithm) {
  ready();
  checkDigits(digits);
  checkPeriod(period);
  checkTime(timeMs);
  // floor(time / 1000 / period) in doubles, exactly as the browser computes it.
  double counter = std::floor(static_cast<double>(timeMs) / 1000 / period);
  // With timeMs 59000 and period 30, the counter is floor(59 / 30) = 1.
  return generateHotp(secret, secretSize, static_cast<std::uint64_t>(counter), digits, algorithm);
}

std::string generateTotp(const TotpConfig& config, std::optional<std::int64_t> timeMs) {
  ready();
  std::int64_t time = timeMs ? *timeMs : nowMs();
  // Checking here, before decodeBase32, makes a bad digits, period or time value raise its own
  // error rather than one about the secret.
  checkDigits(config.digits);
  checkPeriod(config.period);
  checkTime(time);
  SecretBytes key = decodeBase32(config.secret);
  return generateTotp(key.data(), key.size(), time, config.digits, config.period,
                      hashAlgorithmFromName(config.algorithm));
}

int totpTimeRemaining(int period, std::optional<std::int64_t> timeMs) {
  checkPeriod(period);
  std::int64_t time = timeMs ? *timeMs : nowMs();
  checkTime(time);
  // Integer division truncates to whole seconds. Time 59000 with period 30 gives 59 % 30 = 29, so
  // 1 second is left; at exactly 60000 the result is the full 30.
  std::int64_t seconds = time / 1000;
  return period - static_cast<int>(seconds % period);
}

TotpConfig parseOtpauthUri(std::string_view uri) {
  auto url = text::parseUrl(uri);
  if (!url) throw InvalidUrlError();
  if (url->protocol != "otpauth:") throw Error("Not an otpauth URI");
  if (text::toLowerCase(url->host) != "totp") throw Error("Only otpauth://totp is supported");

  auto params = text::parseSearchParams(url->search);
  // Returns the first value of a repeated name. An absent name gives nullopt, while a present but
  // empty one gives an empty string.
  auto get = [&](std::string_view name) -> std::optional<std::string> {
    for (const auto& [key, value] : params)
      if (key == name) return value;
    return std::nullopt;
  };
  auto secret = get("secret");
  if (!secret || secret->empty()) throw Error("otpauth URI missing secret");

  std::string_view path = url->pathname;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // A label that is not valid percent-encoding is kept as written rather than losing the code.
  std::string label = text::decodeURIComponent(path).value_or(std::string(path));

  std::optional<std::string> issuer = get("issuer");
  std::string account = label;
  // A label like "Mail:alice" splits at the first colon. The trimmed text after it becomes the
  // account. The text before it becomes the issuer only when no non-empty issuer parameter was
  // given.
  if (std::size_t colon = label.find(':'); colon != std::string::npos) {
    std::string before = label.substr(0, colon);
    account = text::trim(label.substr(colon + 1));
    if ((!issuer || issuer->empty()) && !before.empty()) issuer = text::trim(before);
  }

  std::string algorithm = "SHA1";
  // Upper-casing lets "sha256" pass the check below.
  if (auto given = get("algorithm")) algorithm = text::toUpperCase(*given);
  if (algorithm != "SHA1" && algorithm != "SHA256" && algorithm != "SHA512") {
    throw Error("Unsupported TOTP algorithm: " + algorithm);
  }

  TotpConfig config;
  // The secret is only stripped and upper-cased here; text that is not valid Base32 fails later,
  // when a code is generated.
  config.secret = text::toUpperCase(removeWhitespace(*secret));
  // Values are checked only against int range here. Digits 0 or period -5 pass and are refused by
  // checkDigits or checkPeriod when a code is generated.
  config.digits = readIntParam(get("digits"), DEFAULT_TOTP.digits, "digits");
  config.period = readIntParam(get("period"), DEFAULT_TOTP.period, "period");
  config.algorithm = algorithm;
  // An empty issuer or account is left unset rather than stored as an empty string.
  if (issuer && !issuer->empty()) config.issuer = issuer;
  if (!account.empty()) config.account = account;
  return config;
}

}  // namespace brevane::crypto
