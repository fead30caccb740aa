/*
 * Encodes bytes as Base64 in the URL-safe or the standard alphabet through one routine, and
 * decodes URL-safe text two ways: a lenient hand-written reader and libsodium's strict decoder.
 * The lenient reader tests the length first, then each character, adding 6 bits per character and
 * emitting a byte whenever 8 are held.
 */
#include "crypto/base64url.h"

#include <sodium.h>

#include "common/error.h"
#include "crypto/sodium_ready.h"

namespace brevane::crypto {

namespace {

constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each 3 bytes into 24 bits and emits four 6-bit characters. A tail of 1 byte yields two
// characters and a tail of 2 bytes yields three, followed by "==" or "=" only when pad is set.
std::string encode(const std::uint8_t* data, std::size_t size, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  std::size_t rest = size - i;
  if (rest == 1) {
    std::uint32_t v = data[i] << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (pad) out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

int urlValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// The offending character as the user typed it: a whole UTF-8 sequence, not one byte.
std::string characterAt(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // Sequence length comes from the lead byte; a stray continuation byte counts as one, and substr
  // clamps at the end of the text.
  std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::string(text.substr(i, len));
}

}  // namespace

std::string toBase64Url(const std::uint8_t* data, std::size_t size) {
  return encode(data, size, kUrlAlphabet, false);
}

std::string toBase64(const std::uint8_t* data, std::size_t size) {
  return encode(data, size, kStdAlphabet, true);
}

Bytes fromBase64Url(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Length is tested before any character; it counts UTF-16 units the way a browser
  // would, but any non-ASCII character fails the alphabet test anyway.
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Continuation bytes add nothing, and a 4-byte sequence counts as two units, as a surrogate
    // pair would.
    if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
  }
  std::size_t q = units / 4, r = units % 4;
  // A remainder of one character carries only 6 bits and cannot complete a byte. Example: 5
  // characters give q=1, r=1 and fail; 6 give q=1, r=2 and 4 bytes.
  if (r == 1) throw Error("Invalid base64url length");
  Bytes out;
  out.reserve(3 * q + (r ? r - 1 : 0));
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int v = urlValue(text[i]);
    if (v < 0) throw Error("Invalid base64url character: " + characterAt(text, i));
    // acc is never masked, so old high bits fall off as unsigned overflow; each output byte reads
    // only the 8 bits just above those still pending.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

Bytes fromBase64UrlStrict(std::string_view text) {
  ready();
  // Upper bound for the decoded size, with one spare byte.
  Bytes out(text.size() * 3 / 4 + 1);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    throw Error("Invalid base64url text");
  }
  out.resize(len);
  return out;
}

}  // namespace brevane::crypto
