/*
 * Tests for password-based key derivation, Secret Key handling and account key derivation, run
 * through their public functions only. KdfParams built by newKdfParams carry the Argon2id settings
 * and an unpadded base64url salt. cryptoToWireKdf and wireToCryptoKdf convert these settings to
 * and from the wire form. assertAcceptableKdfParams enforces a minimum cost and reports the values
 * it got. deriveMasterKey turns a password, an email and these params into a 32-byte key. The
 * account key tests feed that key, together with a Secret Key in any accepted spelling, to
 * deriveAccountUnlockKey and deriveAuthKey.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "crypto/account_keys.h"
#include "crypto/kdf.h"
#include "crypto/secret_key.h"

using namespace brevane;
using namespace brevane::crypto;

namespace {

// Fast parameters for tests that are about inputs, not cost.
KdfParams testParams() {
  // Two passes and 8192 bytes are far below the floor tested in SafeFloor, yet every
  // deriveMasterKey call here succeeds with them. So deriveMasterKey does not enforce that floor;
  // only assertAcceptableKdfParams does.
  KdfParams p = newKdfParams(2, 8192);
  // A fixed 22-character salt keeps derivations repeatable within a test. 22 base64url characters
  // carry 132 bits, which is 16 whole bytes.
  p.salt = "AAECAwQFBgcICQoLDA0ODw";
  return p;
}

// Runs f and returns the message of any std::exception it throws, or "(no error)" if it returns
// normally. Exceptions of other types still escape.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(Kdf, NewParamsDefaultsAndSalt) {
  KdfParams p = newKdfParams();
  EXPECT_EQ(p.alg, "argon2id13");
  EXPECT_EQ(*p.opsLimit, 3);
  // 67108864 bytes is 64 MiB. The salt is 16 random bytes written as 22 unpadded characters, and a
  // second call draws a different salt.
  EXPECT_EQ(*p.memLimit, 67108864);
  EXPECT_EQ(p.salt.size(), 22u);
  EXPECT_NE(newKdfParams().salt, p.salt);
  // Passing nullopt for the memory keeps the default 64 MiB while the pass count is overridden.
  KdfParams custom = newKdfParams(4, std::nullopt);
  EXPECT_EQ(*custom.opsLimit, 4);
  EXPECT_EQ(*custom.memLimit, 67108864);
}

TEST(Kdf, WireConversionsRoundTrip) {
  KdfParams p = newKdfParams();
  WireKdfParams w = cryptoToWireKdf(p);
  EXPECT_EQ(w.algorithm, "argon2id");
  // The wire form counts memory in KiB: 67108864 / 1024 = 65536. Parallelism is reported as 1.
  EXPECT_EQ(*w.memory, 65536);
  EXPECT_EQ(*w.iterations, 3);
  EXPECT_EQ(*w.parallelism, 1);
  // The wire salt is standard padded base64, so the 22 characters gain "==" to reach 24.
  EXPECT_EQ(w.salt.size(), 24u);
  EXPECT_EQ(w.salt.substr(22), "==");
  KdfParams back = wireToCryptoKdf(w);
  EXPECT_EQ(back.alg, p.alg);
  EXPECT_EQ(back.salt, p.salt);
  EXPECT_EQ(*back.opsLimit, *p.opsLimit);
  EXPECT_EQ(*back.memLimit, *p.memLimit);

  KdfParams odd = p;
  // The URL-safe '-' and '_' become '+' and '/' on the wire, and wireToCryptoKdf maps them back.
  odd.salt = "-_-_AAAAAAAAAAAAAAAAAA";
  odd.memLimit = 1536;  // 1.5 KiB rounds half up
  WireKdfParams ow = cryptoToWireKdf(odd);
  EXPECT_EQ(ow.salt, "+/+/AAAAAAAAAAAAAAAAAA==");
  EXPECT_EQ(*ow.memory, 2);
  // The wire algorithm name is not read back: even "argon2i" converts to "argon2id13".
  ow.algorithm = "argon2i";
  EXPECT_EQ(wireToCryptoKdf(ow).alg, "argon2id13");
  EXPECT_EQ(wireToCryptoKdf(ow).salt, odd.salt);
}

TEST(Kdf, SafeFloor) {
  // 19922944 bytes is exactly 19 × 1048576, the floor, so it passes. One byte less must fail, with
  // a message that names both the floor and the actual values.
  KdfParams p = newKdfParams(2, 19922944);
  EXPECT_NO_THROW(assertAcceptableKdfParams(p));
  KdfParams low = p;
  low.memLimit = 19922943;
  EXPECT_EQ(errorOf([&] { assertAcceptableKdfParams(low); }),
            "KDF params below safe floor (alg=argon2id13, opsLimit>=2, memLimit>=19922944); got "
            "alg=argon2id13, opsLimit=2, memLimit=19922943");
  KdfParams ops = p;
  ops.opsLimit = 1;
  EXPECT_THROW(assertAcceptableKdfParams(ops), Error);
  KdfParams alg = p;
  alg.alg = "argon2i13";
  EXPECT_THROW(assertAcceptableKdfParams(alg), Error);
  KdfParams missing = p;
  // An absent opsLimit counts as below the floor and is printed as "undefined".
  missing.opsLimit.reset();
  EXPECT_EQ(errorOf([&] { assertAcceptableKdfParams(missing); }),
            "KDF params below safe floor (alg=argon2id13, opsLimit>=2, memLimit>=19922944); got "
            "alg=argon2id13, opsLimit=undefined, memLimit=19922944");
}

TEST(Kdf, MasterKeyInputRules) {
  KdfParams p = testParams();
  // Surrounding whitespace is trimmed from the email and the email is lower-cased, so both
  // spellings give the same key. The password is used as typed, so a trailing space changes the
  // key.
  SecretBytes base = deriveMasterKey("hunter2", "alice@example.com", p);
  EXPECT_EQ(base.size(), 32u);
  EXPECT_EQ(deriveMasterKey("hunter2", "  Alice@EXAMPLE.com\t", p), base);
  EXPECT_FALSE(deriveMasterKey("hunter2 ", "alice@example.com", p) == base);
  // The zero byte separates the two: moving a character across gives another key.
  EXPECT_FALSE(deriveMasterKey("mhunter2", "alice@example.co", p) == base);
  // Full Unicode lower-casing, as a browser does.
  EXPECT_EQ(deriveMasterKey("x", "\xC3\x89MILE@X.FR", p),
            deriveMasterKey("x", "\xC3\xA9mile@x.fr", p));
}

TEST(Kdf, MasterKeyErrors) {
  KdfParams p = testParams();
  KdfParams alg = p;
  alg.alg = "scrypt";
  // The unknown algorithm is checked and named in the error before any salt or cost is looked at.
  EXPECT_EQ(errorOf([&] { deriveMasterKey("a", "b", alg); }), "Unsupported KDF alg: scrypt");
  // Three salts are rejected. The first is padded, and the second ends in '+', which is outside
  // the URL-safe alphabet. The third differs from the good salt only in the unused low bits of its
  // last character.
  for (const char* salt :
       {"AAECAwQFBgcICQoLDA0ODw==", "AAECAwQFBgcICQoLDA0OD+", "AAECAwQFBgcICQoLDA0ODx"}) {
    KdfParams bad = p;
    bad.salt = salt;
    EXPECT_THROW(deriveMasterKey("a", "b", bad), Error) << salt;
  }
  KdfParams shortSalt = p;
  shortSalt.salt = "AAECAwQFBgcICQoLDA0O";
  // 20 characters carry 120 bits, which is 15 bytes, so the length check reports 15.
  EXPECT_EQ(errorOf([&] { deriveMasterKey("a", "b", shortSalt); }),
            "KDF salt must be 16 bytes, got 15");
  KdfParams refused = p;
  // An opsLimit of 0 is passed through to Argon2id, and the derivation throws instead of returning
  // a key.
  refused.opsLimit = 0;
  EXPECT_THROW(deriveMasterKey("a", "b", refused), Error);
}

TEST(SecretKey, GenerationUsesAlphabetAndDisplayForm) {
  // 200 draws give random output many chances to break the layout or the alphabet.
  for (int i = 0; i < 200; ++i) {
    std::string sk = generateSecretKey();
    // The layout is "BV-" followed by groups of 6, 6, 5, 5 and 5 characters joined by dashes. That
    // is 3 + 27 + 4 = 34 characters, with dashes at 9, 16, 22 and 28, and a 27-character payload.
    ASSERT_EQ(sk.size(), 34u);
    EXPECT_EQ(sk.substr(0, 3), "BV-");
    for (std::size_t at : {9u, 16u, 22u, 28u}) EXPECT_EQ(sk[at], '-') << sk;
    std::string payload = normalizeSecretKey(sk);
    ASSERT_EQ(payload.size(), 27u);
    for (char c : payload) EXPECT_NE(std::string(kSecretKeyAlphabet).find(c), std::string::npos);
  }
}

TEST(SecretKey, NormaliseAndFormat) {
  const std::string canonical = "BV-ABCDEF-GHJKMN-PQRST-UWXYZ-23456";
  const std::string payload = "ABCDEFGHJKMNPQRSTUWXYZ23456";
  for (const std::string& form :
       {canonical, std::string("bv-abcdef-ghjkmn-pqrst-uwxyz-23456"), "  " + canonical + "\n",
        "BV" + payload, payload, std::string("A-BCDEFGH-JKMNPQRSTUWXYZ2345-6")}) {
    EXPECT_EQ(normalizeSecretKey(form), payload) << form;
    EXPECT_EQ(formatSecretKey(form), canonical) << form;
  }
  // normalizeSecretKey only strips the prefix, dashes and outer whitespace and upper-cases. It
  // does not check the length, so the length rule lives in formatSecretKey.
  EXPECT_EQ(normalizeSecretKey("BV-AB CD"), "AB CD");  // inner spaces stay
  EXPECT_EQ(errorOf([&] { formatSecretKey(payload.substr(1)); }),
            "Secret key payload must be 27 chars, got 26");
}

TEST(AccountKeys, SameForEveryAcceptedSecretKeyForm) {
  SecretBytes mk(Bytes(32, 9));
  const std::string canonical = "BV-ABCDEF-GHJKMN-PQRST-UWXYZ-23456";
  // Both keys come from the master key and the normalised payload, so every accepted spelling
  // below must give identical bytes.
  SecretBytes auk = deriveAccountUnlockKey(mk, canonical);
  SecretBytes auth = deriveAuthKey(mk, canonical);
  EXPECT_EQ(auk.size(), 32u);
  EXPECT_FALSE(auk == auth);
  for (const char* form :
       {"bv-abcdef-ghjkmn-pqrst-uwxyz-23456", " BV-ABCDEF-GHJKMN-PQRST-UWXYZ-23456 ",
        "BVABCDEFGHJKMNPQRSTUWXYZ23456", "ABCDEFGHJKMNPQRSTUWXYZ23456"}) {
    EXPECT_EQ(deriveAccountUnlockKey(mk, form), auk) << form;
    EXPECT_EQ(deriveAuthKey(mk, form), auth) << form;
  }
  // Changing the last payload character from 6 to 7 changes the unlock key.
  EXPECT_FALSE(deriveAccountUnlockKey(mk, "BV-ABCDEF-GHJKMN-PQRST-UWXYZ-23457") == auk);
}
