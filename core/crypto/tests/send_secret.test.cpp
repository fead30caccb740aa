/*
 * Tests for one-time secret sharing: sealSecret encrypts text under a fresh random link key, and
 * openSecret opens it again. The link key comes back as a base64url fragment, and the blob is an
 * envelope in JSON. With a non-empty passphrase the blob gains a "pp" object holding the Argon2id
 * salt and limits. The encryption key is then deriveSendKey: Argon2id over the passphrase, then
 * HKDF salted with the link key. Opening therefore needs both the fragment and the passphrase, and
 * reads the derivation settings from the blob itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "common/js_format.h"
#include "crypto/base64url.h"
#include "crypto/envelope.h"
#include "crypto/hkdf.h"
#include "crypto/send_secret.h"

namespace brevane::crypto {
namespace {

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

TEST(SendSecretTest, WithoutPassphraseTheBlobIsAPlainEnvelope) {
  // Both an absent and an empty passphrase produce an unprotected blob.
  for (std::optional<std::string_view> passphrase :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
    SealedSecret sealed = sealSecret("hello", passphrase);
    EXPECT_FALSE(sealed.passphraseProtected);
    // 32 random key bytes in unpadded base64url take ceil(256 / 6) = 43 characters.
    EXPECT_EQ(sealed.keyFragment.size(), 43u);
    Json blob = jsonParse(sealed.blob);
    // The plain blob has exactly these four keys in this order, and its fixed prefix is checked
    // byte for byte below.
    ASSERT_EQ(blob.size(), 4u);
    std::vector<std::string> keys;
    for (const auto& item : blob.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "alg", "n", "ct"}));
    EXPECT_EQ(sealed.blob.rfind("{\"v\":1,\"alg\":\"xchacha20poly1305\",\"n\":\"", 0), 0u);
    EXPECT_EQ(openSecret(sealed.blob, sealed.keyFragment), "hello");
    // A passphrase given for a blob without one is ignored.
    EXPECT_EQ(openSecret(sealed.blob, sealed.keyFragment, "ignored"), "hello");
  }
}

TEST(SendSecretTest, PassphraseBlobCarriesItsSettingsAndOpens) {
  // The passphrase has leading and trailing spaces, and the text contains a non-ASCII character,
  // so both must survive unchanged.
  SealedSecret sealed = sealSecret("s3cr\u00e9t", " pass phrase ");
  EXPECT_TRUE(sealed.passphraseProtected);
  Json blob = jsonParse(sealed.blob);
  std::vector<std::string> keys;
  for (const auto& item : blob.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "alg", "n", "ct", "pp"}));
  EXPECT_EQ(jsonStringify(blob["pp"]).find("{\"salt\":\""), 0u);
  EXPECT_EQ(blob["pp"]["salt"].get<std::string>().size(), 22u);
  EXPECT_EQ(blob["pp"]["ops"], 3);
  // A send uses 3 passes and 33554432 bytes, which is 32 MiB.
  EXPECT_EQ(blob["pp"]["mem"], 33554432);
  // The text "mem":33554432} is 15 characters, plus the outer closing brace makes 16. So pp is the
  // last key of the blob and mem the last key inside pp.
  EXPECT_EQ(sealed.blob.find("\"mem\":33554432}"), sealed.blob.size() - 16);

  EXPECT_EQ(openSecret(sealed.blob, sealed.keyFragment, " pass phrase "), "s3cr\u00e9t");
  // Used as typed: not trimmed.
  EXPECT_EQ(errorOf([&] { openSecret(sealed.blob, sealed.keyFragment, "pass phrase"); }),
            "Decryption failed: wrong key or tampered data");
  // Neither the link alone nor the passphrase with another link's key opens it.
  std::string other = sealSecret("x").keyFragment;
  // The right passphrase with another link's key still fails, because the link key salts the HKDF
  // step.
  EXPECT_EQ(errorOf([&] { openSecret(sealed.blob, other, " pass phrase "); }),
            "Decryption failed: wrong key or tampered data");
}

TEST(SendSecretTest, MissingPassphraseIsReportedBeforeAnyDerivation) {
  // Settings that Argon2id would refuse prove no derivation is attempted.
  std::string blob = R"({"v":1,"alg":"xchacha20poly1305","n":"x","ct":"y",)"
                     R"("pp":{"salt":"","ops":0,"mem":0}})";
  std::string key = toBase64Url(Bytes(32, 7));
  // Without a passphrase, or with an empty one, the protected blob is refused before its settings
  // are used.
  EXPECT_EQ(errorOf([&] { openSecret(blob, key); }), "This secret is passphrase-protected.");
  EXPECT_EQ(errorOf([&] { openSecret(blob, key, ""); }), "This secret is passphrase-protected.");
  // With a passphrase present, the first fault reported is the empty salt.
  EXPECT_EQ(errorOf([&] { openSecret(blob, key, "pw"); }), "salt must be 16 bytes, got 0");
}

TEST(SendSecretTest, OpeningUsesTheBlobsOwnSettings) {
  // A blob sealed by hand with cheaper Argon2id settings still opens.
  SecretBytes linkKey(Bytes(32, 9));
  // One pass and 8192 bytes are much cheaper than the defaults sealSecret uses.
  PassphraseSettings settings{toBase64Url(Bytes(16, 1)), 1, 8192};
  SecretBytes key = deriveSendKey("pw", linkKey, settings);
  Bytes ad = bytesOf(kSendAssociatedData);
  Json blob = envelopeToJson(sealEnvelope(key, bytesOf("cheap"), &ad));
  // The pp object is attached after sealing, so the successful open shows that openSecret takes
  // its limits from the blob.
  blob["pp"] = Json{{"salt", settings.salt}, {"ops", 1}, {"mem", 8192}};
  EXPECT_EQ(openSecret(jsonStringify(blob), toBase64Url(linkKey), "pw"), "cheap");

  // A fractional pass count reaches Argon2id and is refused. The message prints it as 1.5.
  blob["pp"]["ops"] = 1.5;
  EXPECT_EQ(errorOf([&] { openSecret(jsonStringify(blob), toBase64Url(linkKey), "pw"); }),
            "Argon2id refused the limits (ops=1.5, mem=8192)");
  // A pp that is not an object is rejected with a generic settings message.
  blob["pp"] = "nonsense";
  EXPECT_EQ(errorOf([&] { openSecret(jsonStringify(blob), toBase64Url(linkKey), "pw"); }),
            "Invalid passphrase settings");
}

TEST(SendSecretTest, DeriveSendKeyIsArgon2idThenHkdfSaltedWithTheLinkKey) {
  SecretBytes linkKey(Bytes(32, 3));
  Bytes salt(16, 5);
  PassphraseSettings settings{toBase64Url(salt), 2, 65536};
  SecretBytes stretched(32);
  // crypto_pwhash runs directly on the two-byte password "pw" with 2 passes and 65536 bytes. Its
  // output, salted with the link key, must equal deriveSendKey.
  ASSERT_EQ(crypto_pwhash(stretched.data(), 32, "pw", 2, salt.data(), 2, 65536,
                          crypto_pwhash_ALG_ARGON2ID13),
            0);
  EXPECT_EQ(deriveSendKey("pw", linkKey, settings),
            hkdf(stretched, linkKey.bytes(), "brevane.send.pass.v1", 32));
  // Changing only the link key changes the derived key.
  EXPECT_FALSE(deriveSendKey("pw", SecretBytes(Bytes(32, 4)), settings) ==
               deriveSendKey("pw", linkKey, settings));
}

TEST(SendSecretTest, SealingTwiceDiffers) {
  SealedSecret a = sealSecret("same"), b = sealSecret("same");
  // Each seal draws a fresh link key, so both the fragment and the blob differ.
  EXPECT_NE(a.keyFragment, b.keyFragment);
  EXPECT_NE(a.blob, b.blob);
}

TEST(SendSecretTest, AnyUnicodeTextRoundTripsByteForByte) {
  const std::string texts[] = {"", "\xEF\xBB\xBFstarts with a BOM",
                               "emoji \xF0\x9F\x98\x80 and \0 nul", std::string(100000, 'x'),
                               "line\nbreaks\r\n\ttabs"};
  // Empty text, a leading BOM, a 100000-character text and CR, LF and tab characters all come back
  // byte for byte.
  for (const auto& text : texts) {
    SealedSecret sealed = sealSecret(text);
    EXPECT_EQ(openSecret(sealed.blob, sealed.keyFragment), text);
  }
}

TEST(SendSecretTest, BadInputsGiveTheEncodingsMessages) {
  SealedSecret sealed = sealSecret("x");
  // The fragment is decoded as base64url, so '+' is rejected by the decoder with its own message.
  EXPECT_EQ(errorOf([&] { openSecret(sealed.blob, "a+b"); }), "Invalid base64url character: +");
  // A fragment that decodes to 16 bytes fails the 32-byte key check.
  EXPECT_EQ(errorOf([&] { openSecret(sealed.blob, toBase64Url(Bytes(16, 1))); }),
            "key must be 32 bytes, got 16");
  // The version is checked before any other envelope field.
  EXPECT_EQ(errorOf([&] { openSecret("{\"v\":2}", sealed.keyFragment); }),
            "Unsupported envelope version: 2");
  EXPECT_EQ(errorOf([&] {
              // A blob without "n" is rejected with a field-specific message.
              openSecret(R"({"v":1,"alg":"xchacha20poly1305","ct":""})", sealed.keyFragment);
            }),
            "Envelope.n must be a string");
  EXPECT_NE(errorOf([&] { openSecret("not json", sealed.keyFragment); }), "(no error)");
  // Altered ciphertext fails authentication.
  Json blob = jsonParse(sealed.blob);
  std::string ct = blob["ct"];
  // The first ciphertext character always changes, since 'A' becomes 'B' and anything else becomes
  // 'A'.
  ct[0] = ct[0] == 'A' ? 'B' : 'A';
  blob["ct"] = ct;
  EXPECT_EQ(errorOf([&] { openSecret(jsonStringify(blob), sealed.keyFragment); }),
            "Decryption failed: wrong key or tampered data");
}

}  // namespace
}  // namespace brevane::crypto
