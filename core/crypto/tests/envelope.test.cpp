/*
 * Tests the envelope API with one fixed 32-byte key. It covers sealing with random nonces, opening
 * with matching key and associated data, failure on tampering or a wrong key, sealing with a
 * caller-given nonce, and serialization field order. It also pins the exact messages and check
 * order of openEnvelope and deserializeEnvelope.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "crypto/base64url.h"
#include "crypto/envelope.h"

using namespace brevane;
using namespace brevane::crypto;

namespace {
const Bytes kKey(32, 0x11);

// Returns the message of any std::exception, or "(no error)", so cases compare exact texts.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}
}  // namespace

TEST(Envelope, SealOpenRoundTripWithFreshNonces) {
  Bytes plain = bytesOf("secret text");
  Envelope a = sealEnvelope(kKey, plain), b = sealEnvelope(kKey, plain);
  // Sealing the same plaintext twice gives different nonces and ciphertexts.
  EXPECT_NE(a.n, b.n);
  EXPECT_NE(a.ct, b.ct);
  // A 24-byte nonce in unpadded base64url is 24 × 4 / 3 = 32 chars.
  EXPECT_EQ(a.n.size(), 32u);
  EXPECT_EQ(openEnvelope(kKey, a), plain);
  // The ciphertext is the plaintext plus a 16-byte tag: 11 + 16 = 27 bytes.
  EXPECT_EQ(fromBase64Url(a.ct).size(), plain.size() + 16);
}

TEST(Envelope, EmptyPlaintextHasOnlyTheTag) {
  Envelope e = sealEnvelope(kKey, Bytes{});
  // A 16-byte tag alone encodes to (4 × 16 + 2) / 3 = 22 chars.
  EXPECT_EQ(e.ct.size(), 22u);
  EXPECT_TRUE(openEnvelope(kKey, e).empty());
}

TEST(Envelope, AssociatedDataMustMatchExactly) {
  Bytes ad = bytesOf("orv.test"), other = bytesOf("orv.tesT"), empty;
  Envelope e = sealEnvelope(kKey, bytesOf("x"), &ad);
  EXPECT_EQ(openEnvelope(kKey, e, &ad), bytesOf("x"));
  // Changing one letter's case in the associated data breaks opening, and so does omitting data
  // that was used at sealing.
  EXPECT_THROW(openEnvelope(kKey, e, &other), Error);
  EXPECT_THROW(openEnvelope(kKey, e), Error);
  Envelope none = sealEnvelope(kKey, bytesOf("y"));
  EXPECT_EQ(openEnvelope(kKey, none), bytesOf("y"));
  // No associated data and empty associated data are interchangeable in both directions.
  EXPECT_EQ(openEnvelope(kKey, none, &empty), bytesOf("y"));  // absent equals empty
}

TEST(Envelope, TamperingAndWrongKeyFail) {
  Envelope e = sealEnvelope(kKey, bytesOf("payload"));
  Bytes wrong(32, 0x12);
  EXPECT_THROW(openEnvelope(wrong, e), Error);
  Bytes ct = fromBase64Url(e.ct);
  // Flipping one bit in the last byte, which is part of the tag, makes authentication fail.
  ct.back() ^= 1;
  Envelope tampered = e;
  tampered.ct = toBase64Url(ct);
  EXPECT_THROW(openEnvelope(kKey, tampered), Error);
}

TEST(Envelope, FixedNonceIsUsedAsGiven) {
  Bytes nonce(24, 0x22);
  Envelope e = sealEnvelopeWithNonce(kKey.data(), kKey.size(), bytesOf("hi"), nullptr, nonce);
  EXPECT_EQ(e.n, toBase64Url(nonce));
  // Serialization starts with the fields in the order v, alg, n, then ct.
  EXPECT_EQ(serializeEnvelope(e).rfind(R"({"v":1,"alg":"xchacha20poly1305","n":")", 0), 0u);
  EXPECT_EQ(openEnvelope(kKey, e), bytesOf("hi"));
}

TEST(Envelope, LengthChecksAndOrder) {
  Envelope bad;
  bad.v = "1";
  // bad also has an invalid version, but the key length error wins because the key is checked
  // first. Sealing checks the key in the same way.
  EXPECT_EQ(errorOf([&] { openEnvelope(Bytes(31), bad); }), "key must be 32 bytes, got 31");
  EXPECT_EQ(errorOf([&] { sealEnvelope(Bytes(16), Bytes{}); }), "key must be 32 bytes, got 16");
  EXPECT_EQ(errorOf([&] { sealEnvelopeWithNonce(kKey.data(), 32, Bytes{}, nullptr, Bytes(23)); }),
            "nonce must be 24 bytes, got 23");
  // A version given as the string "1" is rejected, and the message prints it without quotes.
  EXPECT_EQ(errorOf([&] { openEnvelope(kKey, bad); }), "Unsupported envelope version: 1");
  Envelope v2;
  v2.v = 2;
  EXPECT_EQ(errorOf([&] { openEnvelope(kKey, v2); }), "Unsupported envelope version: 2");
  Envelope alg;
  alg.alg = "aes";
  EXPECT_EQ(errorOf([&] { openEnvelope(kKey, alg); }), "Unsupported envelope algorithm: aes");
  Envelope shortNonce;
  // "AAAA" decodes to 3 bytes; the 22-char ct is a valid 16-byte tag, so only the nonce length
  // fails.
  shortNonce.n = "AAAA";
  shortNonce.ct = "AAAAAAAAAAAAAAAAAAAAAA";
  EXPECT_EQ(errorOf([&] { openEnvelope(kKey, shortNonce); }), "nonce must be 24 bytes, got 3");
  Envelope badB64;
  badB64.n = "QUJDR";
  // A malformed nonce fails in base64url decoding before any length check.
  EXPECT_EQ(errorOf([&] { openEnvelope(kKey, badB64); }), "Invalid base64url length");
}

// An array passes the object check and then fails on its missing version, and absent fields print
// as "undefined". Checks run in the order: object, version, algorithm, n, then ct.
TEST(Envelope, DeserializeChecksInOrder) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"null", "Envelope must be an object"},
      {"42", "Envelope must be an object"},
      {R"("x")", "Envelope must be an object"},
      {"[]", "Bad envelope version: undefined"},
      {R"({"v":"1","alg":"xchacha20poly1305","n":"a","ct":"b"})", "Bad envelope version: 1"},
      {R"({"v":2})", "Bad envelope version: 2"},
      {R"({"v":1,"alg":"x"})", "Bad envelope alg: x"},
      {R"({"v":1})", "Bad envelope alg: undefined"},
      {R"({"v":1,"alg":"xchacha20poly1305","n":5,"ct":"b"})", "Envelope.n must be a string"},
      {R"({"v":1,"alg":"xchacha20poly1305","n":"a"})", "Envelope.ct must be a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf([&] { deserializeEnvelope(c.text); }), c.message);
  // Unparseable JSON also surfaces as Error.
  EXPECT_THROW(deserializeEnvelope("{"), Error);
}

TEST(Envelope, DeserializeAcceptsOneAsFloatAndDropsExtras) {
  Envelope e =
      deserializeEnvelope(R"({"v":1.0,"alg":"xchacha20poly1305","n":"nn","ct":"cc","pp":{}})");
  // A version of 1.0 serializes as 1, and unknown fields such as pp are dropped.
  EXPECT_EQ(serializeEnvelope(e), R"({"v":1,"alg":"xchacha20poly1305","n":"nn","ct":"cc"})");
  std::string compact = R"({"v":1,"alg":"xchacha20poly1305","n":"abc","ct":"def"})";
  EXPECT_EQ(serializeEnvelope(deserializeEnvelope(compact)), compact);
}
