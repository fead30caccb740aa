/*
 * Converts between UTF-8 bytes, strings and code-point sequences. Every decoding path goes through
 * the WHATWG decoder, so malformed input becomes U+FFFD instead of failing. fromCodePoints and
 * appendUtf8 turn code points back into UTF-8, so utf8Decode yields a string that holds only
 * well-formed sequences.
 */
#include "text/utf8.h"

#include "text/unicode.h"

namespace brevane::text {

// The text is already UTF-8, so encoding is a plain byte copy.
Bytes utf8Encode(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

namespace {

// The WHATWG UTF-8 decoder: it yields U+FFFD per maximal subpart, as browsers do.
std::u32string decodeWhatwg(const std::uint8_t* data, std::size_t size) {
  std::u32string out;
  // Each input byte gives at most one code point, so this reservation covers the worst case.
  out.reserve(size);
  char32_t cp = 0;
  int needed = 0, seen = 0;
  // lower and upper bound only the next continuation byte. They narrow after some lead bytes and
  // reset to 0x80..0xBF after each accepted byte.
  std::uint8_t lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < size;) {
    std::uint8_t b = data[i];
    if (needed == 0) {
      ++i;
      if (b <= 0x7F) {
        out.push_back(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // E0 with a second byte below A0 would be an overlong form, and ED above 9F would encode a
        // surrogate. The narrowed range rejects both.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // F0 below 90 would be overlong, and F4 above 8F would go past U+10FFFF.
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x7;
      } else {
        // Lone continuation bytes, C0, C1 and F5..FF each give one U+FFFD.
        out.push_back(0xFFFD);
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The byte is not consumed: it starts the next sequence.
      cp = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out.push_back(0xFFFD);
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    // For E2 82 AC, cp goes 0x2, then 0x82, then 0x20AC (the euro sign).
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) {
      out.push_back(cp);
      cp = 0;
      needed = seen = 0;
    }
  }
  // A sequence cut off by the end of input, such as a trailing E2 82, gives exactly one U+FFFD.
  if (needed != 0) out.push_back(0xFFFD);
  return out;
}

}  // namespace

std::u32string toCodePoints(std::string_view utf8) {
  return decodeWhatwg(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
}

std::string utf8Decode(const std::uint8_t* data, std::size_t size) {
  // A leading BOM is removed before decoding, so it never reaches the output as U+FEFF.
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    data += 3;
    size -= 3;
  }
  std::u32string cps = decodeWhatwg(data, size);
  return fromCodePoints(cps);
}

// Writes 1 to 4 bytes depending on the magnitude of cp. For example, 0x20AC gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string fromCodePoints(std::u32string_view cps) {
  std::string out;
  // Each code point takes at least one byte, so this is a lower bound on the output size.
  out.reserve(cps.size());
  for (char32_t cp : cps) appendUtf8(out, cp);
  return out;
}

}  // namespace brevane::text
