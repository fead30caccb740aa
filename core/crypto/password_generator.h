#pragma once
// Random passwords and passphrases, their generator entropy and a quick strength estimate.
#include <string>
#include <string_view>

namespace brevane::crypto {

struct PasswordOptions {
  int length = 20;
  bool uppercase = true;
  bool lowercase = true;
  bool digits = true;
  bool symbols = true;
  bool excludeAmbiguous = false;
};

struct PassphraseOptions {
  int words = 5;
  std::string separator = "-";
  bool capitalize = false;
  bool includeNumber = false;
};

struct StrengthEstimate {
  double entropyBits = 0;
  std::string label;  // "very-weak", "weak", "fair", "strong", "very-strong"
};

// The enabled classes in the order upper, lower, digits, symbols, ambiguous ones removed.
std::string passwordPool(const PasswordOptions& options);

// Each position an independent uniform choice over the pool (randombytes_uniform).
// Raises "length must be >= 1" and "At least one character class must be enabled".
std::string generatePassword(const PasswordOptions& options = {});
// Words from the EFF short word list 1. Raises "words must be >= 1".
std::string generatePassphrase(const PassphraseOptions& options = {});

// length × log2(pool size); 0 for an empty pool.
double passwordEntropyBits(const PasswordOptions& options = {});
// words × log2(1296); capitals and the added digit are not counted.
double passphraseEntropyBits(const PassphraseOptions& options = {});

// Character-class pool and a penalty for runs of equal or neighbouring code units,
// lengths in UTF-16 code units.
StrengthEstimate estimateStrength(std::string_view password);
// The label for a number of bits: below 28, 40, 60, 90, then "very-strong".
std::string strengthLabel(double entropyBits);

}  // namespace brevane::crypto
