/*
 * Builds random passwords from a pool of enabled character classes and passphrases from a word
 * list, with every choice drawn through libsodium's randombytes_uniform after ready() has run. It
 * also reports the generator entropy for a set of options. For any text, estimateStrength gives a
 * heuristic score: it counts character classes over UTF-16 code units, subtracts a penalty for
 * neighbouring units, and maps the bits to a label through strengthLabel.
 */
#include "crypto/password_generator.h"

#include <sodium.h>
#include <cmath>

#include "common/error.h"
#include "crypto/sodium_ready.h"
#include "crypto/wordlist.h"
#include "text/unicode.h"

namespace brevane::crypto {

namespace {

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSymbols = "!@#$%^&*()-_=+[]{};:,.<>?";
// Six of these characters, ( ) [ ] { }, are also in kSymbols, so excludeAmbiguous thins the
// symbols too. With every class enabled the pool shrinks from 87 to 75: 24 upper, 24 lower, 8
// digits and 19 symbols.
constexpr std::string_view kAmbiguous = "0OolI1|`'\"{}[]()/\\";

// randombytes_uniform returns a value in 0..bound-1 without modulo bias; the bound must fit in 32
// bits.
std::uint32_t uniform(std::size_t bound) {
  return randombytes_uniform(static_cast<std::uint32_t>(bound));
}

// Code points above the BMP become surrogate pairs, so lengths match UTF-16 counting. For example,
// U+1F600 becomes D83D DE00.
std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  for (char32_t cp : text::toCodePoints(utf8)) {
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace

std::string passwordPool(const PasswordOptions& options) {
  std::string pool;
  if (options.uppercase) pool += kUpper;
  if (options.lowercase) pool += kLower;
  if (options.digits) pool += kDigits;
  if (options.symbols) pool += kSymbols;
  // Filtering runs after all classes are concatenated, so an ambiguous character is removed
  // whichever class it came from.
  if (options.excludeAmbiguous)
    std::erase_if(pool, [](char c) { return kAmbiguous.find(c) != std::string_view::npos; });
  return pool;
}

std::string generatePassword(const PasswordOptions& options) {
  ready();
  // Length is checked before the pool, so length 0 reports the length error even when every class
  // is disabled.
  if (options.length < 1) throw Error("length must be >= 1");
  std::string pool = passwordPool(options);
  if (pool.empty()) throw Error("At least one character class must be enabled");
  std::string out(static_cast<std::size_t>(options.length), ' ');
  for (char& c : out) c = pool[uniform(pool.size())];
  return out;
}

std::string generatePassphrase(const PassphraseOptions& options) {
  ready();
  if (options.words < 1) throw Error("words must be >= 1");
  auto list = effShortWordlist();
  std::vector<std::string> words;
  for (int i = 0; i < options.words; ++i) {
    std::string word(list[uniform(list.size())]);
    // List words are lower-case ASCII, so upper-casing the first byte is the first letter.
    if (options.capitalize && !word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] -= 32;
    words.push_back(std::move(word));
  }
  if (options.includeNumber) {
    // The digit is appended to one randomly chosen word with no separator, giving for example
    // "apple-pie7-cake".
    std::size_t position = uniform(words.size());
    words[position] += static_cast<char>('0' + uniform(10));
  }
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The separator is inserted verbatim between words and may be empty.
    if (i > 0) out += options.separator;
    out += words[i];
  }
  return out;
}

double passwordEntropyBits(const PasswordOptions& options) {
  std::size_t pool = passwordPool(options).size();
  if (pool == 0) return 0;
  // With the defaults this is 20 × log2(87) ≈ 128.9 bits.
  return options.length * std::log2(static_cast<double>(pool));
}

double passphraseEntropyBits(const PassphraseOptions& options) {
  // With 5 words this is 5 × log2(1296) ≈ 51.7 bits.
  return options.words * std::log2(static_cast<double>(kEffShortWordlistSize));
}

StrengthEstimate estimateStrength(std::string_view password) {
  std::u16string units = toUtf16(password);
  StrengthEstimate result;
  // Empty input scores 0 bits, which labels as "very-weak".
  if (units.empty()) {
    result.label = strengthLabel(0);
    return result;
  }
  bool lower = false, upper = false, digit = false, other = false;
  for (char16_t c : units) {
    if (c >= u'a' && c <= u'z') {
      lower = true;
    } else if (c >= u'A' && c <= u'Z') {
      upper = true;
    } else if (c >= u'0' && c <= u'9') {
      digit = true;
    } else {
      other = true;
    }
  }
  // Anything that is not an ASCII letter or digit counts as "other", including spaces and each
  // half of a surrogate pair.
  int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 32 : 0);
  double perChar = std::log2(static_cast<double>(pool == 0 ? 1 : pool));
  double raw = static_cast<double>(units.size()) * perChar;
  std::size_t sequential = 0;
  for (std::size_t i = 1; i < units.size(); ++i) {
    int diff = static_cast<int>(units[i]) - static_cast<int>(units[i - 1]);
    // A difference of -1, 0 or 1 covers repeats ("aa") and ascending or descending neighbours
    // ("ab", "ba").
    if (diff >= -1 && diff <= 1) ++sequential;
  }
  // For "abcd": pool 26 gives about 4.70 bits per char, so raw is 18.80. Three neighbouring pairs
  // remove 3 × 4.70 × 0.75 ≈ 10.58, leaving 8.23 bits, which is "very-weak". The result is clamped
  // at zero.
  result.entropyBits = std::max(0.0, raw - static_cast<double>(sequential) * perChar * 0.75);
  result.label = strengthLabel(result.entropyBits);
  return result;
}

// Bounds are half-open, so exactly 28 bits is "weak" and exactly 90 is "very-strong".
std::string strengthLabel(double bits) {
  if (bits < 28) return "very-weak";
  if (bits < 40) return "weak";
  if (bits < 60) return "fair";
  if (bits < 90) return "strong";
  return "very-strong";
}

}  // namespace brevane::crypto
