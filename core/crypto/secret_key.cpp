/*
 * Generates secret keys by rejection-sampling random bytes onto a 30-symbol alphabet. It also
 * turns entered text back into the grouped form. normalizeSecretKey trims, upper-cases and strips
 * the prefix and dashes. formatSecretKey then requires a 27-unit payload and regroups it as "BV"
 * plus dash-separated groups of 6, 6, 5, 5 and 5. generateSecretKey passes its payload through
 * formatSecretKey, so its output has the same shape.
 */
#include "crypto/secret_key.h"

#include <sodium.h>

#include "common/error.h"
#include "crypto/sodium_ready.h"
#include "text/unicode.h"

namespace brevane::crypto {

std::string generateSecretKey() {
  ready();
  constexpr unsigned kAlphabetSize = sizeof(kSecretKeyAlphabet) - 1;
  constexpr unsigned kBound = 256 - (256 % kAlphabetSize);  // 240: no modulo bias
  std::string payload;
  std::uint8_t batch[kSecretKeyPayloadLength];
  // Bytes of 240 or more are discarded, so one 27-byte batch may yield fewer symbols and the loop
  // draws again. Since 240 = 8 × 30, each accepted byte maps to every symbol equally often.
  while (payload.size() < kSecretKeyPayloadLength) {
    randombytes_buf(batch, sizeof batch);
    for (std::uint8_t b : batch) {
      if (payload.size() == kSecretKeyPayloadLength) break;
      if (b < kBound) payload.push_back(kSecretKeyAlphabet[b % kAlphabetSize]);
    }
  }
  sodium_memzero(batch, sizeof batch);
  return formatSecretKey(payload);
}

std::string normalizeSecretKey(std::string_view text) {
  std::string s = text::toUpperCase(text::trim(text));
  // Upper-casing comes first, so "bv-" is stripped too. "BV-" is tried before "BV" so that the
  // dash goes with the prefix.
  if (s.rfind("BV-", 0) == 0) {
    s.erase(0, 3);
  } else if (s.rfind("BV", 0) == 0) {
    s.erase(0, 2);
  }
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '-') out.push_back(c);
  return out;
}

std::string formatSecretKey(std::string_view text) {
  std::string payload = normalizeSecretKey(text);
  std::size_t length = text::utf16Length(payload);
  if (length != kSecretKeyPayloadLength) {
    throw Error("Secret key payload must be 27 chars, got " + std::to_string(length));
  }
  if (payload.size() != kSecretKeyPayloadLength) {
    // 27 UTF-16 units but not 27 bytes: group by code points, as a browser slices.
    std::u32string cps = text::toCodePoints(payload);
    std::u32string out = U"BV";
    std::size_t at = 0;
    for (std::size_t group : {6, 6, 5, 5, 5}) {
      out.push_back(U'-');
      out.append(cps.substr(at, group));
      at += group;
    }
    return text::fromCodePoints(out);
  }
  // The group sizes 6 + 6 + 5 + 5 + 5 add up to the 27-byte payload.
  return "BV-" + payload.substr(0, 6) + "-" + payload.substr(6, 6) + "-" + payload.substr(12, 5) +
         "-" + payload.substr(17, 5) + "-" + payload.substr(22, 5);
}

}  // namespace brevane::crypto
