/*
 * Converts between bytes and RFC 4648 Base32 text through a small bit buffer. Decoding adds 5 bits
 * per character and emits a byte whenever 8 are held, and encoding does the reverse.
 */
#include "crypto/base32.h"

#include "common/error.h"
#include "text/unicode.h"

namespace brevane::crypto {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Returns the 5-bit value of an upper-case alphabet character, or -1 for anything else.
int valueOf(char32_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
  if (c >= '2' && c <= '7') return static_cast<int>(c - '2' + 26);
  return -1;
}

}  // namespace

SecretBytes decodeBase32(std::string_view text) {
  std::u32string chars = text::toCodePoints(text::toUpperCase(text));
  while (!chars.empty() && chars.back() == U'=') chars.pop_back();
  // Sized from the character count before white space is skipped, so it can be too large; the
  // exact copy at the end trims it.
  SecretBytes out((chars.size() * 5) / 8);
  std::size_t written = 0;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char32_t c : chars) {
    if (text::isJsWhitespace(c)) continue;
    int value = valueOf(c);
    if (value < 0) {
      throw Error("Invalid base32 character: " + text::fromCodePoints(std::u32string(1, c)));
    }
    // At most 12 bits are ever held (7 left over plus 5 new), so masking to 12 bits loses nothing
    // still needed.
    buffer = ((buffer << 5) | static_cast<std::uint32_t>(value)) & 0xFFF;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.data()[written++] = static_cast<std::uint8_t>(buffer >> bits);
    }
  }
  if (written == out.size()) return out;
  SecretBytes exact(out.data(), written);
  return exact;
}

std::string encodeBase32(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    buffer = ((buffer << 8) | data[i]) & 0xFFF;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kAlphabet[(buffer >> bits) & 31];
    }
  }
  // Example: one byte 0xFF leaves 3 bits after the first character; they are shifted up 2 to fill
  // a final character, giving two in all.
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
  return out;
}

}  // namespace brevane::crypto
