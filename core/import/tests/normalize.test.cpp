/*
 * Fixes the text normalisers the importers share: guessing a field's kind from its label,
 * humanising labels, extracting TOTP secrets, converting times to ISO 8601 strings, building
 * dedupe keys, and reducing URLs to the host used for matching. Each case pairs an input with its
 * exact output, so every edge case is visible in the tables.
 */
#include "import/normalize.h"

#include <gtest/gtest.h>

#include <cmath>

#include "import/field_kind.h"

using namespace brevane;
using namespace brevane::import;

// The first rule that matches decides the kind. "spinner" and "monkey" reach concealed through pin
// and key, while "keychain" shows the key rule is narrower than a plain substring. "Birth place"
// is a date. "one time" matches only with one space, a hyphen or nothing between the words. A
// non-ASCII "ÜRL" is not folded to url.
TEST(GuessFieldKind, FirstMatchingRuleWins) {
  struct Case {
    const char* label;
    const char* kind;
  } cases[] = {
      {"Password", "concealed"},
      {"spinner", "concealed"},
      {"API Token", "concealed"},
      {"Private Key", "concealed"},
      {"monkey", "concealed"},
      {"keychain", "text"},
      {"Website", "url"},
      {"Link", "url"},
      {"Security URI", "url"},
      {"Email address", "email"},
      {"E-Mail", "email"},
      {"OTP", "totp"},
      {"Authenticator", "totp"},
      {"one time code", "totp"},
      {"onetime", "totp"},
      {"one-time", "totp"},
      {"one  time", "text"},
      {"one\ntime", "text"},
      {"Expiry", "date"},
      {"Birth place", "date"},
      {"Valid until", "date"},
      {"Notes", "multiline"},
      {"Home address", "multiline"},
      {"Description", "multiline"},
      {"Nickname", "text"},
      {"", "text"},
      {"\xC3\x9CRL", "text"},
  };
  for (const auto& c : cases) EXPECT_EQ(guessFieldKind(c.label), c.kind) << c.label;
}

TEST(HumanizeLabel, SpacesTrimsAndCapitalises) {
  EXPECT_EQ(humanizeLabel("account_number"), "Account number");
  EXPECT_EQ(humanizeLabel("__security--question__"), "Security question");
  // A label with no letters or digits left after separators are removed falls back to "Field".
  EXPECT_EQ(humanizeLabel("_-_"), "Field");
  EXPECT_EQ(humanizeLabel(""), "Field");
  EXPECT_EQ(humanizeLabel("\xC3\xA9tage"), "\xC3\x89tage");
  EXPECT_EQ(humanizeLabel("\xC3\x9F_x"), "SS x");  // full upper-case mapping of the first letter
}

// The secret parameter is percent-decoded, plus signs and whitespace are dropped, and the result
// is upper-cased. The scheme is matched without regard to case. A URI with no secret comes back
// unchanged, and the first secret wins even when it is empty.
TEST(NormalizeTotpSecret, ReadsTheSecretOfOtpauthUris) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"  jbswy3dp  ", "jbswy3dp"},
      {"otpauth://totp/Ex:me?secret=jbsw%20y3dp+ehpk&issuer=Ex", "JBSWY3DPEHPK"},
      {" OTPAUTH://totp/x?secret=ab\tcd ", "ABCD"},
      {"otpauth://totp/Ex:me?issuer=Ex", "otpauth://totp/Ex:me?issuer=Ex"},
      {"otpauth://totp/x?secret=&secret=abc", ""},
      {"otpauth://", "otpauth://"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeTotpSecret(c.in), c.out) << c.in;
}

TEST(ToIsoTime, TextAndNumbers) {
  EXPECT_EQ(toIsoTime("2024-01-02"), "2024-01-02T00:00:00.000Z");
  EXPECT_EQ(toIsoTime("Tue, 15 Nov 1994 08:12:31 GMT"), "1994-11-15T08:12:31.000Z");
  EXPECT_EQ(toIsoTime("not a date"), std::nullopt);
  // Numbers up to and including 10^12 are read as seconds, and larger ones as milliseconds. So
  // 1e12 lands in year 33658, written with the extended-year sign, while 9e15 is out of range and
  // gives nothing.
  EXPECT_EQ(toIsoTime(1700000000.0), "2023-11-14T22:13:20.000Z");     // seconds
  EXPECT_EQ(toIsoTime(1700000000123.0), "2023-11-14T22:13:20.123Z");  // milliseconds
  EXPECT_EQ(toIsoTime(1e12), "+033658-09-27T01:46:40.000Z");          // 10^12 itself is seconds
  EXPECT_EQ(toIsoTime(std::nan("")), std::nullopt);
  EXPECT_EQ(toIsoTime(9e15), std::nullopt);
  // JSON null and booleans give nothing, and JSON numbers follow the same rule as doubles.
  EXPECT_EQ(toIsoTime(Json(nullptr)), std::nullopt);
  EXPECT_EQ(toIsoTime(Json(true)), std::nullopt);
  EXPECT_EQ(toIsoTime(Json(0)), "1970-01-01T00:00:00.000Z");
}

TEST(MakeDedupeKey, TrimsLowerCasesAndJoins) {
  EXPECT_EQ(makeDedupeKey(" Mail ", "ALICE", "Example.com"),
            "mail\xE2\x90\x9F"
            "alice\xE2\x90\x9F"
            "example.com");
  // Parts are trimmed before joining, so a key whose parts are all blank counts as empty.
  EXPECT_TRUE(isEmptyDedupeKey(makeDedupeKey(" ", "", "\t")));
  EXPECT_FALSE(isEmptyDedupeKey(makeDedupeKey("", "", "x")));
}

TEST(OriginHost, ReadsLikeABrowser) {
  struct Case {
    const char* in;
    const char* host;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"Example.COM:8080/path?q=1", "example.com:8080"},
      {"https://Mail.Example.com:443/x", "mail.example.com"},
      {"http://sn", "sn"},
      {"ftp://Files.Example.org/", "files.example.org"},
      {" http://[::1]:3000 ", "[::1]:3000"},
      {"not a url", "not a url"},
      {"https://exa mple.com", "https://exa mple.com"},
      {"Http://", "http://"},
  };
  for (const auto& c : cases) EXPECT_EQ(originHost(c.in), c.host) << c.in;
}
