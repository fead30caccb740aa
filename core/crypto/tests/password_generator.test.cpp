/*
 * Tests for the random password and passphrase generators, their entropy figures and the strength
 * estimate for typed passwords. passwordPool builds the character pool from PasswordOptions, and
 * generatePassword draws length characters from that pool. generatePassphrase picks words from the
 * short wordlist and joins them, optionally capitalising them and appending a digit.
 * passwordEntropyBits and passphraseEntropyBits compute the theoretical strength of those
 * settings. estimateStrength and strengthLabel rate arbitrary text by pool size, length and runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "common/error.h"
#include "crypto/password_generator.h"
#include "crypto/wordlist.h"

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

TEST(PasswordGeneratorTest, PoolsHaveTheDocumentedSizes) {
  // The default pool has 87 characters. Excluding ambiguous ones removes 12 of them, leaving 75.
  EXPECT_EQ(passwordPool({}).size(), 87u);
  std::string clear = passwordPool({.excludeAmbiguous = true});
  EXPECT_EQ(clear.size(), 75u);
  // After the first 48 characters come the 8 digits and then 19 symbols: 48 + 27 = 75.
  EXPECT_EQ(clear.substr(48), "23456789!@#$%^&*-_=+;:,.<>?");
  EXPECT_EQ(
      passwordPool(
          {.uppercase = false, .lowercase = false, .symbols = false, .excludeAmbiguous = true}),
      "23456789");
}

// Over many draws every pool character appears and nothing outside the pool does.
TEST(PasswordGeneratorTest, DrawsCoverThePoolAndNothingElse) {
  // With 4000 draws from 87 characters, the chance that a given character never appears is
  // (86/87)^4000, about e^-46. Full coverage is therefore expected in practice.
  for (PasswordOptions options :
       {PasswordOptions{.length = 4000}, PasswordOptions{.length = 4000, .excludeAmbiguous = true},
        PasswordOptions{.length = 400,
        .uppercase = false,
        .lowercase = false,
        .symbols = false,
        .excludeAmbiguous = true}}) {
    std::string pool = passwordPool(options);
    std::string password = generatePassword(options);
    ASSERT_EQ(password.size(), static_cast<std::size_t>(options.length));
    std::set<char> seen(password.begin(), password.end());
    // Set equality checks both directions: every pool character appears and no other character
    // does.
    EXPECT_EQ(seen, std::set<char>(pool.begin(), pool.end()));
  }
  // With default options the length is 20.
  EXPECT_EQ(generatePassword().size(), 20u);
}

TEST(PasswordGeneratorTest, RefusesEmptySettings) {
  // Length, empty classes and word count are each rejected with their own message.
  EXPECT_EQ(errorOf([] { generatePassword({.length = 0}); }), "length must be >= 1");
  EXPECT_EQ(errorOf([] {
              generatePassword(
                  {.uppercase = false, .lowercase = false, .digits = false, .symbols = false});
            }),
            "At least one character class must be enabled");
  EXPECT_EQ(errorOf([] { generatePassphrase({.words = 0}); }), "words must be >= 1");
}

TEST(PasswordGeneratorTest, GeneratorEntropy) {
  // 20 × log2(87) ≈ 20 × 6.443 = 128.9 bits.
  EXPECT_NEAR(passwordEntropyBits({}), 20 * std::log2(87.0), 1e-9);
  EXPECT_NEAR(passwordEntropyBits({}), 128.9, 0.05);
  // The digits-only pool without ambiguous characters has 8 characters, so 10 × log2(8) = 30 bits.
  EXPECT_DOUBLE_EQ(passwordEntropyBits({.length = 10,
                                        .uppercase = false,
                                        .lowercase = false,
                                        .symbols = false,
                                        .excludeAmbiguous = true}),
                   30.0);
  // An empty pool scores 0 bits instead of throwing the way generatePassword does.
  EXPECT_EQ(passwordEntropyBits(
                {.uppercase = false, .lowercase = false, .digits = false, .symbols = false}),
            0.0);
  // 51.7 ≈ 5 × log2(1296) = 5 × 10.34, which matches five words from a 1296-word list.
  EXPECT_NEAR(passphraseEntropyBits({}), 51.7, 0.05);
  // Capitalisation and the appended digit add nothing to this estimate: one word still scores
  // log2(1296).
  EXPECT_DOUBLE_EQ(passphraseEntropyBits({.words = 1, .capitalize = true, .includeNumber = true}),
                   std::log2(1296.0));
}

TEST(PassphraseGeneratorTest, WordsComeFromTheListJoinedBySeparator) {
  std::set<std::string_view> list(effShortWordlist().begin(), effShortWordlist().end());
  std::string phrase = generatePassphrase({.words = 6, .separator = " + "});
  std::size_t start = 0, count = 0;
  for (;;) {
    // On the last word find returns npos, and substr(start, npos - start) takes the rest of the
    // string.
    std::size_t at = phrase.find(" + ", start);
    EXPECT_TRUE(list.count(phrase.substr(start, at - start))) << phrase;
    ++count;
    if (at == std::string::npos) break;
    start = at + 3;
  }
  EXPECT_EQ(count, 6u);
  std::string joined = generatePassphrase({.words = 3, .separator = ""});
  // Three words of at least three letters each give at least 9 characters with an empty separator.
  EXPECT_GE(joined.size(), 9u);
  EXPECT_EQ(joined.find('-'), joined.find("yo-yo"));  // only the list's own hyphen
}

TEST(PassphraseGeneratorTest, OneCapitalisedWordWithADigit) {
  std::set<char> digits;
  // With 400 draws, the chance that a given digit never appears is 0.9^400, which is negligible.
  for (int i = 0; i < 400; ++i) {
    std::string phrase =
        generatePassphrase({.words = 1, .capitalize = true, .includeNumber = true});
    ASSERT_GE(phrase.size(), 4u);
    EXPECT_TRUE(phrase[0] >= 'A' && phrase[0] <= 'Z') << phrase;
    char last = phrase.back();
    ASSERT_TRUE(last >= '0' && last <= '9') << phrase;
    digits.insert(last);
    std::string word = phrase.substr(0, phrase.size() - 1);
    // Adding 32 turns an ASCII capital back into its lower-case letter so the word can be looked
    // up in the list.
    word[0] = static_cast<char>(word[0] + 32);
    std::set<std::string_view> list(effShortWordlist().begin(), effShortWordlist().end());
    EXPECT_TRUE(list.count(word)) << phrase;
  }
  EXPECT_EQ(digits.size(), 10u);
}

// Every word of the list and every word position for the digit show up over many draws.
TEST(PassphraseGeneratorTest, DrawsCoverEveryWordAndPosition) {
  std::set<std::string> words;
  std::set<std::size_t> digitPositions;
  // 20000 word draws from 1296 words leave about 1296 × e^-15.4 ≈ 0.0003 words expected unseen.
  for (int i = 0; i < 4000; ++i) {
    std::string phrase = generatePassphrase({.words = 5, .separator = " ", .includeNumber = true});
    std::size_t position = 0, start = 0;
    for (;;) {
      std::size_t at = phrase.find(' ', start);
      // When at is npos it is passed unchanged as the length, so the last word runs to the end.
      std::string word = phrase.substr(start, at == std::string::npos ? at : at - start);
      if (word.back() >= '0' && word.back() <= '9') {
        digitPositions.insert(position);
        word.pop_back();
      }
      words.insert(word);
      ++position;
      if (at == std::string::npos) break;
      start = at + 1;
    }
    ASSERT_EQ(position, 5u) << phrase;
  }
  // Every list word must have been drawn, and the digit must have landed on each of the five
  // positions.
  EXPECT_EQ(words.size(), kEffShortWordlistSize);
  EXPECT_EQ(digitPositions, (std::set<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(StrengthTest, EstimatesFollowPoolLengthAndSequences) {
  const double l26 = std::log2(26.0);
  EXPECT_EQ(estimateStrength("").entropyBits, 0.0);
  EXPECT_EQ(estimateStrength("").label, "very-weak");
  // Each of the 7 steps in a run loses 0.75 of a character's log2(26) bits: 4.70 × (8 − 5.25) ≈
  // 12.9.
  EXPECT_NEAR(estimateStrength("aaaaaaaa").entropyBits, 8 * l26 - 7 * l26 * 0.75, 1e-9);
  EXPECT_NEAR(estimateStrength("aaaaaaaa").entropyBits, 12.9, 0.05);
  EXPECT_EQ(estimateStrength("aaaaaaaa").label, "very-weak");
  // Ascending and descending sequences are reduced exactly as much as repeats.
  EXPECT_NEAR(estimateStrength("abcdefgh").entropyBits, estimateStrength("aaaaaaaa").entropyBits,
              1e-9);
  EXPECT_NEAR(estimateStrength("hgfedcba").entropyBits, estimateStrength("aaaaaaaa").entropyBits,
              1e-9);
  // Pool 26 + 32 for two words and a space.
  EXPECT_NEAR(estimateStrength("house wolf").entropyBits, 10 * std::log2(58.0), 1e-9);
  // One character from each class gives a pool of 26 + 26 + 10 + 32 = 94.
  EXPECT_NEAR(estimateStrength("Ab1!").entropyBits, 4 * std::log2(94.0), 1e-9);
  // Non-ASCII counts as "other"; an emoji is two UTF-16 code units, and its two surrogates
  // are not neighbours.
  EXPECT_NEAR(estimateStrength("\xF0\x9F\x98\x80").entropyBits, 2 * std::log2(32.0), 1e-9);
  // "é" (U+00E9) and "ê" (U+00EA) are neighbouring code units.
  EXPECT_NEAR(estimateStrength("\u00e9\u00ea").entropyBits, 2 * 5 - 1 * 5 * 0.75, 1e-9);
  EXPECT_EQ(estimateStrength("correct horse battery staple").label, "very-strong");
}

TEST(StrengthTest, LabelThresholds) {
  // Each label starts at its lower bound: 28 weak, 40 fair, 60 strong and 90 very-strong. Anything
  // below 28 is very-weak.
  const std::pair<double, const char*> cases[] = {
      {0, "very-weak"},    {27.99, "very-weak"}, {28, "weak"},   {39.9, "weak"},
      {40, "fair"},        {59.9, "fair"},       {60, "strong"}, {89.99, "strong"},
      {90, "very-strong"}, {500, "very-strong"},
  };
  for (const auto& [bits, label] : cases) EXPECT_EQ(strengthLabel(bits), label) << bits;
}

}  // namespace
}  // namespace brevane::crypto
