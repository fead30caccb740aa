/*
 * Tests the base64url codec. It covers unpadded encoding, a lenient decoder that accepts trailing
 * padding and non-zero leftover bits, the exact error messages and which check fires first, round
 * trips for lengths 0 to 69, and a strict decoder that rejects padding and stray bits.
 */
#include <gtest/gtest.h>

#include "crypto/base64url.h"

using namespace brevane;
using namespace brevane::crypto;

TEST(Base64Url, EncodesWithoutPadding) {
  EXPECT_EQ(toBase64Url(Bytes{}), "");
  EXPECT_EQ(toBase64Url(bytesOf("A")), "QQ");
  EXPECT_EQ(toBase64Url(bytesOf("AB")), "QUI");
  EXPECT_EQ(toBase64Url(bytesOf("ABC")), "QUJD");
  // Bytes FB FF BF split into sextets 62, 63, 62, 63, which are the two URL-safe symbols '-' and
  // '_'.
  EXPECT_EQ(toBase64Url(Bytes{0xFB, 0xFF, 0xBF}), "-_-_");
}

// "QR" decodes like "QQ": Q = 16 and R = 17 give 010000 01 = 0x41, and R's low four bits 0001 are
// dropped.
TEST(Base64Url, DecodesLeniently) {
  struct Case {
    const char* in;
    Bytes out;
  } cases[] = {
      {"", {}},
      {"QQ", {0x41}},
      {"QQ==", {0x41}},
      {"QR", {0x41}},
      {"QUI", {0x41, 0x42}},
      {"QUJD", {0x41, 0x42, 0x43}},
      {"-_-_", {0xFB, 0xFF, 0xBF}},
      {"QQ=====", {0x41}},
  };
  for (const auto& c : cases) EXPECT_EQ(fromBase64Url(c.in), c.out) << c.in;
}

// Trailing "=" is stripped and the length is checked before any character. A remainder of 1 modulo
// 4 cannot encode whole bytes, as in "Q" and "QUJDR".
TEST(Base64Url, RejectsWithOrderedMessages) {
  struct Case {
    const char* in;
    const char* message;
  } cases[] = {
      {"QUJDR", "Invalid base64url length"},
      {"Q", "Invalid base64url length"},
      {"+UJD=", "Invalid base64url character: +"},  // length 4 after "=" removed: passes length
      {"QU+C", "Invalid base64url character: +"},
      {"QU/C", "Invalid base64url character: /"},
      {"Q=QC", "Invalid base64url character: ="},
      {"QU C", "Invalid base64url character:  "},
      {"QU\xC3\xA9", "Invalid base64url character: \xC3\xA9"},
      {"Q\nQC", "Invalid base64url character: \n"},
  };
  for (const auto& c : cases) {
    try {
      fromBase64Url(c.in);
      ADD_FAILURE() << "accepted " << c.in;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message) << c.in;
    }
  }
}

TEST(Base64Url, RoundTripsEveryLength) {
  Bytes data;
  for (int i = 0; i < 70; ++i) {
    EXPECT_EQ(fromBase64Url(toBase64Url(data)), data);
    // The unpadded length is ceil(4n/3): 1 byte gives 2 chars, 2 bytes give 3, 3 bytes give 4.
    EXPECT_EQ(toBase64Url(data).size(), (4 * data.size() + 2) / 3);
    data.push_back(static_cast<std::uint8_t>(i * 37));
  }
}

TEST(Base64Url, StrictDecoderRejectsPaddingAndStrayBits) {
  EXPECT_EQ(fromBase64UrlStrict("QQ"), Bytes{0x41});
  EXPECT_THROW(fromBase64UrlStrict("QQ=="), std::exception);
  // "QR" fails here because R leaves non-zero leftover bits, which the lenient decoder ignores.
  EXPECT_THROW(fromBase64UrlStrict("QR"), std::exception);
  EXPECT_THROW(fromBase64UrlStrict("Q+"), std::exception);
}
