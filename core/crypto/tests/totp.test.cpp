#include <gtest/gtest.h>

#include <sodium.h>
#include <cstdio>
#include <string>

#include "common/error.h"
#include "crypto/base32.h"
#include "crypto/totp.h"

namespace brevane::crypto {
namespace {

// Builds a TotpConfig with the given settings. The defaults are 6 digits, 30 seconds and SHA1.
TotpConfig cfg(std::string secret, int digits = 6, int period = 30,
               std::string algorithm = "SHA1") {
  TotpConfig config;
  config.secret = std::move(secret);
  config.digits = digits;
  config.period = period;
  config.algorithm = std::move(algorithm);
  return config;
}

// Returns the message of a thrown Error, or "(no error)". Other exception types propagate.
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// RFC 6238 Appendix B: the ASCII seeds "1234567890..." of 20, 32 and 64 bytes in Base32.
constexpr char kSeedSha1[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
constexpr char kSeedSha256[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
constexpr char kSeedSha512[] =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3T"
    "QOJQGEZDGNA=";

TEST(TotpTest, ReproducesRfc6238AppendixB) {
  const struct {
    std::int64_t seconds;
    const char *sha1, *sha256, *sha512;
  } cases[] = {
      {59, "94287082", "46119246", "90693936"},
      {1111111109, "07081804", "68084774", "25091201"},
      {1111111111, "14050471", "67062674", "99943326"},
      {1234567890, "89005924", "91819424", "93441116"},
      {2000000000, "69279037", "90698825", "38618901"},
      {20000000000, "65353130", "77737706", "47863826"},
  };
  for (const auto& c : cases) {
    // generateTotp takes milliseconds, and the vectors are given in seconds.
    std::int64_t ms = c.seconds * 1000;
    EXPECT_EQ(generateTotp(cfg(kSeedSha1, 8, 30, "SHA1"), ms), c.sha1) << c.seconds;
    EXPECT_EQ(generateTotp(cfg(kSeedSha256, 8, 30, "SHA256"), ms), c.sha256) << c.seconds;
    EXPECT_EQ(generateTotp(cfg(kSeedSha512, 8, 30, "SHA512"), ms), c.sha512) << c.seconds;
  }
}

std::string hex(const Bytes& bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

// Runs oathtool through the shell with stderr merged into stdout. A missing tool or a refused
// argument becomes the compared text, so the test fails instead of being skipped. Trailing CR and
// LF are stripped.
std::string runOathtool(const std::string& args) {
  std::string command = "oathtool " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "(popen failed)";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// oathtool (oath-toolkit) is an independent implementation; it handles 6 to 8 digits.
TEST(TotpTest, AgreesWithOathtool) {
  // Secret sizes straddle the 64- and 128-byte block sizes, so HMAC key hashing is exercised for
  // each algorithm.
  const std::size_t secretSizes[] = {10, 20, 32, 64, 65, 129};
  const std::int64_t seconds[] = {0,          29,          30,          1700000000,
                                  4102444799, 99999999999, 200000000000};  // last: counter > 2^32
  const char* algorithms[] = {"SHA1", "SHA256", "SHA512"};
  int compared = 0;
  for (std::size_t size : secretSizes) {
    Bytes secret(size);
    // Byte values i*31+size wrap modulo 256, so each size gets a different secret.
    for (std::size_t i = 0; i < size; ++i) secret[i] = static_cast<std::uint8_t>(i * 31 + size);
    for (const char* algorithm : algorithms) {
      for (int digits = 6; digits <= 8; ++digits) {
        // A period of 60 is used for 7 digits so that a non-default period is also compared.
        int period = digits == 7 ? 60 : 30;
        // The running count walks through the 7 times, so the 54 cases share them in turn.
        std::int64_t at = seconds[(compared++) % std::size(seconds)];
        std::string want = runOathtool(std::string("--totp=") + algorithm + " -d " +
                                       std::to_string(digits) + " -s " + std::to_string(period) +
                                       "s --now @" + std::to_string(at) + " " + hex(secret));
        TotpConfig config = cfg(encodeBase32(secret), digits, period, algorithm);
        // Adding 999 ms checks that milliseconds are dropped before dividing by the period.
        // oathtool is given the whole second.
        EXPECT_EQ(generateTotp(config, at * 1000 + 999), want)
            << algorithm << " size " << size << " at " << at;
      }
    }
  }
  // 6 sizes × 3 algorithms × 3 digit counts = 54 comparisons.
  EXPECT_EQ(compared, 54);
}

TEST(TotpTest, SecretSpellingsGiveTheSameCode) {
  std::string canonical = generateTotp(cfg(kSeedSha1, 6, 30, "SHA1"), 59000);
  // Lower case and spaces in the secret give the same code.
  EXPECT_EQ(generateTotp(cfg("gezd gnbv gy3t qojq gezd gnbv gy3t qojq", 6, 30, "SHA1"), 59000),
            canonical);
  // Trailing '=' padding is accepted.
  EXPECT_EQ(generateTotp(cfg(std::string(kSeedSha1) + "====", 6, 30, "SHA1"), 59000), canonical);
  // Padding followed by a space is rejected, and the '=' is the character reported.
  EXPECT_EQ(errorOf([] { generateTotp(cfg(std::string(kSeedSha1) + "= ", 6, 30, "SHA1"), 0); }),
            "Invalid base32 character: =");
  // Any algorithm text other than SHA256/SHA512 computes SHA-1.
  EXPECT_EQ(generateTotp(cfg(kSeedSha1, 6, 30, "MD5"), 59000), canonical);
}

TEST(TotpTest, RawSecretApiMatchesConfigApi) {
  SecretBytes key = decodeBase32(kSeedSha512);
  // 20000000000000 ms is 20000000000 s, the last SHA-512 vector, reached here through raw key
  // bytes.
  EXPECT_EQ(generateTotp(key.data(), key.size(), 20000000000000, 8, 30, HashAlgorithm::Sha512),
            "47863826");
}

TEST(TotpTest, CodesAreLeftFilledWithZeros) {
  // The leading zero of 07081804 is kept.
  EXPECT_EQ(generateTotp(cfg(kSeedSha1, 8, 30, "SHA1"), 1111111109000), "07081804");
  // Codes of up to 10 digits are zero-filled to their full width.
  EXPECT_EQ(generateTotp(cfg(kSeedSha1, 10, 30, "SHA1"), 1111111109000).size(), 10u);
  // One digit keeps the last digit of 94287082, the 8-digit SHA1 code at 59 s.
  EXPECT_EQ(generateTotp(cfg(kSeedSha1, 1, 30, "SHA1"), 59000), "2");
}

TEST(TotpTest, RefusesUnusableSettings) {
  // The valid ranges are: digits from 1 to 10, a period of at least 1 second and a time of at
  // least 0.
  EXPECT_EQ(errorOf([] { generateTotp(cfg(kSeedSha1, 0, 30, "SHA1"), 0); }),
            "TOTP digits must be from 1 to 10, got 0");
  EXPECT_EQ(errorOf([] { generateTotp(cfg(kSeedSha1, 11, 30, "SHA1"), 0); }),
            "TOTP digits must be from 1 to 10, got 11");
  EXPECT_EQ(errorOf([] { generateTotp(cfg(kSeedSha1, 6, 0, "SHA1"), 0); }),
            "TOTP period must be at least 1 second, got 0");
  EXPECT_EQ(errorOf([] { generateTotp(cfg(kSeedSha1, 6, 30, "SHA1"), -1); }),
            "TOTP time must not be before 1970");
}

TEST(TotpTest, DefaultsAndTimeRemaining) {
  EXPECT_EQ(DEFAULT_TOTP.digits, 6);
  EXPECT_EQ(DEFAULT_TOTP.period, 30);
  EXPECT_EQ(DEFAULT_TOTP.algorithm, "SHA1");
  // 1800000000 is divisible by 30, so a whole period of 30 seconds remains, not 0.
  EXPECT_EQ(totpTimeRemaining(30, 1800000000000), 30);
  EXPECT_EQ(totpTimeRemaining(30, 1800000001000), 29);
  // 29.999 s into the period, 1 second is reported as remaining.
  EXPECT_EQ(totpTimeRemaining(30, 1800000029999), 1);
  // 1800000030 mod 60 = 30 seconds elapsed, so 30 remain in a 60-second period.
  EXPECT_EQ(totpTimeRemaining(60, 1800000030500), 30);
  // Without a time argument the current clock is used, so only the range 1 to 30 can be checked.
  int now = totpTimeRemaining(30);
  EXPECT_GE(now, 1);
  EXPECT_LE(now, 30);
  EXPECT_EQ(generateTotp(cfg(kSeedSha1)).size(), 6u);
}

TEST(OtpauthTest, ParsesLabelIssuerAndParameters) {
  // In the query, '+' reads as a space, spaces are removed and the secret is upper-cased. The
  // empty issuer parameter falls back to the label's "ACME Co", and "sha256" becomes "SHA256".
  auto config = parseOtpauthUri(
      "otpauth://totp/ACME%20Co:jane?secret=jbsw y3dp+ehpk3pxp&issuer=&digits=8&period=60"
      "&algorithm=sha256");
  EXPECT_EQ(config.secret, "JBFHX9CSUMMI2IFV");
  EXPECT_EQ(config.issuer, "ACME Co");
  EXPECT_EQ(config.account, "jane");
  EXPECT_EQ(config.digits, 8);
  EXPECT_EQ(config.period, 60);
  EXPECT_EQ(config.algorithm, "SHA256");
}

TEST(OtpauthTest, LabelAndIssuerRules) {
  const struct {
    const char* uri;
    std::optional<std::string> issuer, account;
  } cases[] = {
      {"otpauth://totp/a:b:c?secret=A", "a", "b:c"},
      {"otpauth://totp/Site:%20me%20?secret=A&issuer=Other", "Other", "me"},
      {"otpauth://totp/%20Site%20:me?secret=A", "Site", "me"},
      {"otpauth://totp/:me?secret=A", std::nullopt, "me"},
      {"otpauth://totp/plain?secret=A", std::nullopt, "plain"},
      {"otpauth://totp?secret=A&issuer=Only", "Only", std::nullopt},
      {"otpauth://totp/Issuer:?secret=A", "Issuer", std::nullopt},
      {"otpauth://totp/caf%C3%A9?secret=A", std::nullopt, "caf\u00e9"},
      {"otpauth://totp/100%?secret=A", std::nullopt, "100%"},  // kept as written
      {"otpauth://totp/a+b?secret=A", std::nullopt, "a+b"},    // "+" in a path stays
      {"otpauth://totp/x?secret=A&issuer=A+B%26C", "A B&C", "x"},
  };
  // The label is split at its first colon, and a non-empty issuer parameter overrides the label
  // issuer. Parts are trimmed and empty parts become nullopt. An invalid escape such as "100%" is
  // kept as written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto config = parseOtpauthUri(c.uri);
    EXPECT_EQ(config.issuer, c.issuer);
    EXPECT_EQ(config.account, c.account);
  }
}

TEST(OtpauthTest, SchemeAndTypeAreCaseInsensitive) {
  // The scheme and type are matched case-insensitively. Missing parameters take the defaults 6, 30
  // and SHA1.
  auto config = parseOtpauthUri("OTPAUTH://TOTP/x?secret=abc");
  EXPECT_EQ(config.secret, "ABC");
  EXPECT_EQ(config.digits, 6);
  EXPECT_EQ(config.period, 30);
  EXPECT_EQ(config.algorithm, "SHA1");
}

TEST(OtpauthTest, ChecksRunInOrderWithTheirMessages) {
  // The checks run in the order URL, scheme, type, secret, algorithm, digits, period. So "hotp"
  // without a secret reports the type, and MD5 with an empty secret reports the secret.
  const std::pair<const char*, const char*> cases[] = {
      {"not a url", "Invalid URL"},
      {"", "Invalid URL"},
      {"https://totp/x?secret=A", "Not an otpauth URI"},
      {"otpauth://hotp/x?secret=A&counter=1", "Only otpauth://totp is supported"},
      {"otpauth://tot%70/x?secret=A", "Only otpauth://totp is supported"},
      {"otpauth:totp/x?secret=A", "Only otpauth://totp is supported"},
      {"otpauth://totp:99/x?secret=A", "Only otpauth://totp is supported"},
      {"otpauth://hotp/x", "Only otpauth://totp is supported"},
      {"otpauth://totp/x", "otpauth URI missing secret"},
      {"otpauth://totp/x?secret=&algorithm=MD5", "otpauth URI missing secret"},
      {"otpauth://totp/x?secret=A&algorithm=MD5", "Unsupported TOTP algorithm: MD5"},
      {"otpauth://totp/x?secret=A&algorithm=", "Unsupported TOTP algorithm: "},
      {"otpauth://totp/x?secret=A&digits=abc", "Invalid otpauth digits: abc"},
      {"otpauth://totp/x?secret=A&period=-", "Invalid otpauth period: -"},
  };
  for (const auto& [uri, message] : cases) {
    EXPECT_EQ(errorOf([&] { parseOtpauthUri(uri); }), message) << uri;
  }
}

TEST(OtpauthTest, NumbersReadLikeParseInt) {
  // Digits stop at the first non-digit, and an empty value keeps the default 6.
  EXPECT_EQ(parseOtpauthUri("otpauth://totp/x?secret=A&digits=8abc").digits, 8);
  EXPECT_EQ(parseOtpauthUri("otpauth://totp/x?secret=A&digits=").digits, 6);
  // Both "+45" and "%2045" decode to " 45", and the leading space is skipped.
  EXPECT_EQ(parseOtpauthUri("otpauth://totp/x?secret=A&period=+45").period, 45);
  EXPECT_EQ(parseOtpauthUri("otpauth://totp/x?secret=A&period=%2045").period, 45);
  // The secret is not decoded while parsing.
  EXPECT_EQ(parseOtpauthUri("otpauth://totp/x?secret=1!").secret, "1!");
}

}  // namespace
}  // namespace brevane::crypto
