/*
 * Parses absolute URLs into the component strings of the WHATWG URL API and provides
 * encodeURIComponent, decodeURIComponent and form-style query encoding and decoding. parseUrl
 * preprocesses the text, parseRecord splits scheme, authority, path, query and fragment into a
 * Record, and parseUrl then serialises that Record into href and the separate fields. Host parsing
 * distinguishes IPv6, IPv4, domains mapped to ASCII and opaque hosts, and each component is
 * percent-encoded with its own set. There is no base URL, so input without a scheme fails.
 */
#include "text/url.h"

#include <array>
#include <cstdint>

#include "text/unicode.h"

namespace brevane::text {

namespace {

// ---- characters and percent-encode sets (WHATWG URL Standard) ----

bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(int c) {
  return c >= '0' && c <= '9';
}
bool isAsciiHex(int c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(int c) {
  if (isAsciiDigit(c)) return c - '0';
  // The caller guarantees a hex digit; OR-ing 0x20 lower-cases A-F so both cases map to 10..15.
  return (c | 0x20) - 'a' + 10;
}
char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool inEncodeSet(unsigned char c, EncodeSet set) {
  // Controls, DEL and every byte of a multi-byte UTF-8 sequence are in every set.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
    case EncodeSet::SpecialQuery:
    case EncodeSet::Path:
    case EncodeSet::Userinfo: break;
  }
  // From here the sets nest: Query is the base, SpecialQuery adds the apostrophe, Path adds ? ` {
  // } to Query, and Userinfo adds the listed delimiters to Path.
  if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
  if (set == EncodeSet::Query) return false;
  if (set == EncodeSet::SpecialQuery) return c == '\'';
  if (c == '?' || c == '`' || c == '{' || c == '}') return true;
  if (set == EncodeSet::Path) return false;
  return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '|';
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

void appendPercentByte(std::string& out, unsigned char c) {
  out += '%';
  // High nibble, then low nibble; e.g. byte 0xE9 gives "%E9".
  out += kHexUpper[c >> 4];
  out += kHexUpper[c & 0xF];
}

// Works byte by byte, so a non-ASCII code point is encoded as each of its UTF-8 bytes; e.g. é (C3
// A9) becomes "%C3%A9".
std::string percentEncode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (inEncodeSet(c, set)) {
      appendPercentByte(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// Percent-decoding of bytes: a "%" not followed by two hex digits stays as it is.
std::string percentDecodeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size makes sure both hex digits exist; e.g. "%4" at the end is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && isAsciiHex(text[i + 1]) &&
        isAsciiHex(text[i + 2])) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Strict UTF-8 check (no overlongs, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t cp;
    // Lead bytes C0, C1 and F5..FF fall through to the final else and fail at once, as they can
    // only begin overlong forms or values above U+10FFFF.
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence needs n continuation bytes after i, so i + n >= size means it is truncated.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong three- and four-byte forms and surrogates are caught after assembly; two-byte
    // overlongs were already excluded by the C2 lead-byte floor. E.g. E0 80 80 assembles to 0,
    // below 0x800, and fails.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// ---- hosts ----

struct Host {
  enum class Kind { Domain, Ipv4, Ipv6, Opaque } kind = Kind::Domain;
  std::string text;  // serialised form
};

bool isForbiddenHostCodePoint(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}
bool isForbiddenDomainCodePoint(unsigned char c) {
  // Domains forbid, beyond the host set, every C0 control, '%' and DEL.
  return isForbiddenHostCodePoint(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Follows the standard's IPv6 parser: eight 16-bit pieces, at most one "::" and an optional
// trailing dotted IPv4 part for the last two pieces. Returns the bracketed, compressed, lower-case
// serialisation rather than the numbers.
std::optional<std::string> parseIpv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int pieceIndex = 0;
  int compress = -1;
  std::size_t p = 0;
  // Yields -1 at the end of input, so lookahead past the last character needs no separate bounds
  // check.
  auto at = [&](std::size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
  };
  // A leading ':' is valid only as "::"; compress records the piece index where the zero run will
  // later be inserted.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++pieceIndex;
  }
  while (at(p) != -1) {
    if (pieceIndex == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits per piece; a fifth digit then fails as it is neither '.', ':' nor
    // the end.
    while (length < 4 && isAsciiHex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hexValue(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read begin a dotted IPv4 part, so they are re-read in decimal; it fills
      // two pieces, so pieceIndex must be at most 6.
      p -= length;
      if (pieceIndex > 6) return std::nullopt;
      int numbersSeen = 0;
      while (at(p) != -1) {
        int ipv4Piece = -1;
        if (numbersSeen > 0) {
          if (at(p) == '.' && numbersSeen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!isAsciiDigit(at(p))) return std::nullopt;
        while (isAsciiDigit(at(p))) {
          int number = at(p) - '0';
          if (ipv4Piece == -1) {
            ipv4Piece = number;
          } else if (ipv4Piece == 0) {
            return std::nullopt;
          } else {
            ipv4Piece = ipv4Piece * 10 + number;
          }
          if (ipv4Piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers fill one 16-bit piece; e.g. 192.168 gives 0xC0A8.
        address[pieceIndex] = static_cast<std::uint16_t>(address[pieceIndex] * 0x100 + ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single ':' at the very end fails.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[pieceIndex] = static_cast<std::uint16_t>(value);
    ++pieceIndex;
  }
  if (compress != -1) {
    // Moves the pieces after the compression point to the end of the array, leaving zeros in the
    // gap. E.g. "1::2": pieces [1,2,...], compress 1, pieceIndex 2, so one swap moves 2 to index
    // 7.
    int swaps = pieceIndex - compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return std::nullopt;
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int bestStart = -1, bestLen = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > bestLen) bestStart = i, bestLen = j - i;
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    // At index 0 the full "::" is written; elsewhere the previous piece already wrote one colon.
    // E.g. 1:0:0:0:0:0:0:2 gives "[1::2]", and a run reaching index 7 ends in "::]".
    if (i == bestStart) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string piece;
    unsigned v = address[i];
    do {
      // Lower-case hex without leading zeros.
      piece.insert(piece.begin(), hex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// An IPv4 part: decimal, octal with a leading "0", hex with "0x". Capped to stay in range.
std::optional<std::uint64_t> parseIpv4Number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  // A bare "0x" leaves nothing to read and yields 0; a lone "0" stays decimal, while "08" is octal
  // and fails on the digit 8.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    unsigned d;
    if (radix == 16 && isAsciiHex(c)) {
      d = static_cast<unsigned>(hexValue(c));
    } else if (isAsciiDigit(c) && static_cast<unsigned>(c - '0') < radix) {
      d = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + d;
    // Capping at 2^40 keeps long inputs from overflowing the 64-bit value while staying above any
    // valid range, so parseIpv4 still rejects them.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

// Always returns at least one part and keeps empty ones; e.g. "a..b" gives a, "", b and "a." gives
// a, "".
std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool endsInANumber(std::string_view domain) {
  auto parts = splitDots(domain);
  // One trailing dot is ignored, e.g. "1.2.3.4." ends in "4"; a lone empty part means no number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // A decimal label of any length counts; otherwise the label must parse as an IPv4 number, such
  // as "0x1F" or "017".
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parseIpv4Number(last).has_value();
}

std::optional<std::string> parseIpv4(std::string_view domain) {
  auto parts = splitDots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parseIpv4Number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every number except the last must fit one byte, and the last fills the bytes left. E.g.
  // "1.65536": the limit is 2^24, and 65536 + (1 << 24) serialises as 1.1.0.0.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  // Most significant byte first, in dotted decimal.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// RFC 3492 Punycode of one label's code points.
std::optional<std::string> punycodeEncode(const std::u32string& input) {
  // The Punycode parameters fixed by RFC 3492.
  constexpr std::uint32_t base = 36, tMin = 1, tMax = 26, skew = 38, damp = 700;
  auto adapt = [](std::uint32_t delta, std::uint32_t numPoints, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / numPoints;
    std::uint32_t k = 0;
    while (delta > ((base - tMin) * tMax) / 2) {
      delta /= base - tMin;
      k += base;
    }
    return k + (base - tMin + 1) * delta / (delta + skew);
  };
  // Digit values 0..25 map to a..z and 26..35 to 0..9.
  auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
  std::string out;
  // Basic code points are copied first, followed by a '-' if there are any.
  for (char32_t c : input)
    if (c < 0x80) out += static_cast<char>(c);
  std::uint32_t h = static_cast<std::uint32_t>(out.size()), b = h;
  if (b > 0) out += '-';
  std::uint32_t n = 0x80, delta = 0, bias = 72;
  // Each round finds the smallest code point m not yet handled, advances delta by (m - n) * (h +
  // 1), then emits a variable-length number for each occurrence of m in the input.
  while (h < input.size()) {
    std::uint32_t m = 0xFFFFFFFF;
    for (char32_t c : input)
      if (c >= n && c < m) m = c;
    // Both overflow checks keep delta within 32 bits; input that would wrap fails instead.
    if ((m - n) > (0xFFFFFFFF - delta) / (h + 1)) return std::nullopt;
    delta += (m - n) * (h + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = base;; k += base) {
          // The threshold t is clamped to tMin..tMax relative to the current bias.
          std::uint32_t t = k <= bias ? tMin : (k >= bias + tMax ? tMax : k - bias);
          if (q < t) break;
          out += digit(t + (q - t) % (base - t));
          q = (q - t) / (base - t);
        }
        out += digit(q);
        // Bias adapts after each number; the first adaptation divides by damp instead of 2.
        bias = adapt(delta, h + 1, h == b);
        delta = 0;
        ++h;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

// Domain to ASCII. ASCII input is exact; other input gets the common UTS 46 mappings
// (full lower-casing, fullwidth forms, ideographic full stops) before Punycode.
std::optional<std::string> domainToAscii(std::string_view domain) {
  std::string ascii;
  bool allAscii = true;
  for (char c : domain) allAscii = allAscii && (static_cast<unsigned char>(c) < 0x80);
  if (allAscii) {
    // ASCII-only domains are only lower-cased, with no Punycode step.
    for (char c : domain) ascii += asciiLower(c);
  } else {
    std::u32string mapped;
    for (char32_t cp : toCodePoints(toLowerCase(domain))) {
      if (cp == 0x00AD) continue;
      if (cp == 0x3002 || cp == 0xFF0E || cp == 0xFF61) cp = '.';
      if (cp >= 0xFF01 && cp <= 0xFF5E) cp = cp - 0xFF01 + 0x21;
      if (cp >= 'A' && cp <= 'Z') cp += 32;
      mapped += cp;
    }
    std::size_t start = 0;
    for (;;) {
      std::size_t dot = mapped.find(U'.', start);
      // A length of npos takes the rest of the string.
      std::u32string label = mapped.substr(start, dot == std::u32string::npos ? dot : dot - start);
      bool labelAscii = true;
      for (char32_t c : label) labelAscii = labelAscii && c < 0x80;
      if (labelAscii) {
        for (char32_t c : label) ascii += static_cast<char>(c);
      } else {
        // Only labels containing a non-ASCII code point get the "xn--" prefix; e.g. "bücher"
        // becomes "xn--bcher-kva".
        auto encoded = punycodeEncode(label);
        if (!encoded) return std::nullopt;
        ascii += "xn--" + *encoded;
      }
      if (dot == std::u32string::npos) break;
      ascii += '.';
      start = dot + 1;
    }
  }
  // An empty result fails, as does any forbidden domain code point left after mapping, e.g. a
  // space or '%'.
  if (ascii.empty()) return std::nullopt;
  for (char c : ascii)
    if (isForbiddenDomainCodePoint(static_cast<unsigned char>(c))) return std::nullopt;
  return ascii;
}

// Bracketed input is IPv6. Non-special schemes get an opaque host, checked only for forbidden code
// points and C0-percent-encoded. Special hosts are percent-decoded, checked as UTF-8, mapped to
// ASCII and parsed as IPv4 when the last label looks numeric; a failed IPv4 parse rejects the
// host.
std::optional<Host> parseHost(std::string_view input, bool isOpaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto v6 = parseIpv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    return Host{Host::Kind::Ipv6, *v6};
  }
  if (isOpaque) {
    for (char c : input)
      if (isForbiddenHostCodePoint(static_cast<unsigned char>(c))) return std::nullopt;
    return Host{Host::Kind::Opaque, percentEncode(input, EncodeSet::C0Control)};
  }
  std::string domain = percentDecodeBytes(input);
  if (!isValidUtf8(domain)) return std::nullopt;
  auto ascii = domainToAscii(domain);
  if (!ascii) return std::nullopt;
  if (endsInANumber(*ascii)) {
    auto v4 = parseIpv4(*ascii);
    if (!v4) return std::nullopt;
    return Host{Host::Kind::Ipv4, *v4};
  }
  return Host{Host::Kind::Domain, *ascii};
}

// ---- the URL record ----

struct Record {
  std::string scheme;
  std::string username, password;
  std::optional<Host> host;
  // Left unset when absent or equal to the scheme's default port.
  std::optional<std::uint32_t> port;
  // When set, the path is the single string in opaque instead of segments, e.g. the text after
  // "mailto:".
  bool opaquePath = false;
  std::string opaque;
  std::vector<std::string> path;
  std::optional<std::string> query, fragment;
};

std::optional<std::uint32_t> defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}
bool isSpecialScheme(std::string_view scheme) {
  // file has no default port but is still special.
  return scheme == "file" || defaultPort(scheme).has_value();
}

bool isSingleDot(std::string_view s) {
  return s == "." || s == "%2e" || s == "%2E";
}
bool isDoubleDot(std::string_view s) {
  if (s == "..") return true;
  std::string lower;
  for (char c : s) lower += asciiLower(c);
  // Lower-casing first lets mixed forms such as ".%2E" match.
  return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}
bool isWindowsDriveLetter(std::string_view s, bool normalizedOnly) {
  return s.size() == 2 && isAsciiAlpha(s[0]) && (s[1] == ':' || (!normalizedOnly && s[1] == '|'));
}

void shortenPath(Record& url) {
  // A file URL whose only segment is a normalised drive letter such as "C:" keeps it, so ".."
  // cannot climb above the drive.
  if (url.scheme == "file" && url.path.size() == 1 && isWindowsDriveLetter(url.path[0], true))
    return;
  if (!url.path.empty()) url.path.pop_back();
}

// The path state over `text` (which holds no "?" or "#").
void parsePath(Record& url, std::string_view text, bool special) {
  // Splits on '/', and on '\' for special schemes; each segment is percent-encoded before the dot
  // checks, so "%2e" and "." behave alike. ".." pops, "." is dropped, and either one at the end
  // adds an empty segment. E.g. "a/b/../c" gives [a, c], and "a/.." gives [""], which serialises
  // as "/".
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '/' && !(special && text[end] == '\\')) ++end;
    bool atSlash = end < text.size();
    std::string buffer = percentEncode(text.substr(start, end - start), EncodeSet::Path);
    if (isDoubleDot(buffer)) {
      shortenPath(url);
      // Empty text still produces one empty segment, so a special URL with no path text gets
      // pathname "/".
      if (!atSlash) url.path.emplace_back();
    } else if (isSingleDot(buffer)) {
      if (!atSlash) url.path.emplace_back();
    } else {
      // A first segment such as "C|" in a file URL is normalised to "C:".
      if (url.scheme == "file" && url.path.empty() && isWindowsDriveLetter(buffer, false))
        buffer[1] = ':';
      url.path.push_back(std::move(buffer));
    }
    if (!atSlash) return;
    start = end + 1;
  }
}

// Userinfo, host and port of an authority (text between "//" and the path).
bool parseAuthority(Record& url, std::string_view authority, bool special) {
  // The last '@' splits userinfo from host, so an earlier '@' stays in the userinfo and is
  // encoded; e.g. "a@b@host" gives username "a%40b".
  std::size_t at = authority.rfind('@');
  std::string_view hostPort = authority;
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    hostPort = authority.substr(at + 1);
    // The first ':' splits username from password; later colons stay in the password as "%3A".
    std::size_t colon = userinfo.find(':');
    url.username = percentEncode(userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos)
      url.password = percentEncode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
    // Credentials without a host fail.
    if (hostPort.empty()) return false;
  }
  std::size_t portColon = std::string_view::npos;
  bool insideBrackets = false;
  // A ':' inside [...] belongs to an IPv6 address, so the port colon is the first one outside the
  // brackets.
  for (std::size_t i = 0; i < hostPort.size(); ++i) {
    if (hostPort[i] == '[') insideBrackets = true;
    if (hostPort[i] == ']') insideBrackets = false;
    if (hostPort[i] == ':' && !insideBrackets) {
      portColon = i;
      break;
    }
  }
  std::string_view hostText = hostPort.substr(0, portColon);
  if (portColon != std::string_view::npos && hostText.empty()) return false;
  // Special schemes need a host; non-special ones may have an empty authority.
  if (special && hostText.empty()) return false;
  url.host = parseHost(hostText, !special);
  if (!url.host) return false;
  if (portColon != std::string_view::npos) {
    std::string_view portText = hostPort.substr(portColon + 1);
    std::uint64_t value = 0;
    // Digits only, at most 65535; an empty port after ':' is allowed and leaves port unset.
    for (char c : portText) {
      if (!isAsciiDigit(c)) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 65535) return false;
    }
    if (!portText.empty() && defaultPort(url.scheme) != value)
      url.port = static_cast<std::uint32_t>(value);
  }
  return true;
}

// Query and fragment after the path; `rest` starts at "?" or "#" or is empty.
void parseQueryAndFragment(Record& url, std::string_view rest, bool special) {
  // The query ends at the first '#'. A bare "?" gives an empty but present query, which href
  // keeps.
  std::size_t hash = rest.find('#');
  std::string_view beforeHash = rest.substr(0, hash);
  if (!beforeHash.empty() && beforeHash.front() == '?')
    url.query =
        percentEncode(beforeHash.substr(1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
  if (hash != std::string_view::npos)
    url.fragment = percentEncode(rest.substr(hash + 1), EncodeSet::Fragment);
}

std::size_t findAny(std::string_view s, std::string_view chars) {
  std::size_t i = s.find_first_of(chars);
  // Returns the size when nothing is found, so the substr calls split cleanly.
  return i == std::string_view::npos ? s.size() : i;
}

// The hierarchical part after the authority: path start state, then path, query, fragment.
void parseAfterAuthority(Record& url, std::string_view rest, bool special) {
  std::size_t pathEnd = findAny(rest, "?#");
  std::string_view path = rest.substr(0, pathEnd);
  if (special) {
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
    parsePath(url, path, true);
  } else if (!path.empty()) {
    if (path.front() == '/') path.remove_prefix(1);
    parsePath(url, path, false);
  }
  parseQueryAndFragment(url, rest.substr(pathEnd), special);
}

std::optional<Record> parseRecord(std::string_view input) {
  Record url;
  std::size_t colon = input.find(':');
  // The scheme must start with a letter and contain only letters, digits, '+', '-' and '.'; it is
  // lower-cased, e.g. "HTTP:" gives "http".
  if (colon == std::string_view::npos || colon == 0 || !isAsciiAlpha(input[0])) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = input[i];
    if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
    url.scheme += asciiLower(c);
  }
  std::string_view rest = input.substr(colon + 1);
  bool special = isSpecialScheme(url.scheme);

  if (url.scheme == "file") {
    // File URLs always have a host, empty by default, so href gets "//".
    url.host = Host{Host::Kind::Domain, ""};
    auto isSlash = [](char c) { return c == '/' || c == '\\'; };
    // After two slashes, the text up to the next slash, '?' or '#' is the host unless it is a
    // drive letter; "localhost" becomes the empty host.
    if (rest.size() >= 2 && isSlash(rest[0]) && isSlash(rest[1])) {
      rest.remove_prefix(2);
      std::size_t hostEnd = findAny(rest, "/\\?#");
      std::string_view hostText = rest.substr(0, hostEnd);
      if (isWindowsDriveLetter(hostText, false)) {
        // "file://C:/x": the drive letter starts the path, the host stays empty.
      } else {
        if (!hostText.empty()) {
          auto host = parseHost(hostText, false);
          if (!host) return std::nullopt;
          if (host->text != "localhost") url.host = *host;
        }
        rest.remove_prefix(hostEnd);
        // Drops the slash between host and path, so the path does not start with an empty segment.
        if (!rest.empty() && isSlash(rest[0])) rest.remove_prefix(1);
      }
    } else if (!rest.empty() && isSlash(rest[0])) {
      rest.remove_prefix(1);
    }
    std::size_t pathEnd = findAny(rest, "?#");
    parsePath(url, rest.substr(0, pathEnd), true);
    parseQueryAndFragment(url, rest.substr(pathEnd), true);
    return url;
  }

  if (special) {
    std::size_t start = rest.find_first_not_of("/\\");
    rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
    std::size_t authorityEnd = findAny(rest, "/\\?#");
    if (!parseAuthority(url, rest.substr(0, authorityEnd), true)) return std::nullopt;
    parseAfterAuthority(url, rest.substr(authorityEnd), true);
    return url;
  }

  if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
    // Without the special rules a backslash does not end the authority.
    std::size_t authorityEnd = findAny(rest, "/?#");
    if (!parseAuthority(url, rest.substr(0, authorityEnd), false)) return std::nullopt;
    parseAfterAuthority(url, rest.substr(authorityEnd), false);
  } else if (!rest.empty() && rest[0] == '/') {
    std::size_t pathEnd = findAny(rest, "?#");
    parsePath(url, rest.substr(1, pathEnd - 1), false);
    parseQueryAndFragment(url, rest.substr(pathEnd), false);
  } else {
    // Anything else is an opaque path, e.g. "a@b" in "mailto:a@b", kept as one string and encoded
    // only for C0 controls.
    url.opaquePath = true;
    std::size_t pathEnd = findAny(rest, "?#");
    url.opaque = percentEncode(rest.substr(0, pathEnd), EncodeSet::C0Control);
    parseQueryAndFragment(url, rest.substr(pathEnd), false);
  }
  return url;
}

// Leading and trailing C0 controls and spaces go, then every tab and newline; malformed
// UTF-8 becomes U+FFFD as it would in a JavaScript string.
std::string preprocess(std::string_view text) {
  // Round-tripping through code points replaces malformed UTF-8 with U+FFFD first; multi-byte
  // bytes are at least 0x80, so the trimming below never cuts into one.
  std::string clean = fromCodePoints(toCodePoints(text));
  std::size_t begin = 0, end = clean.size();
  while (begin < end && static_cast<unsigned char>(clean[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(clean[end - 1]) <= 0x20) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i)
    if (clean[i] != '\t' && clean[i] != '\n' && clean[i] != '\r') out += clean[i];
  return out;
}

std::string joinPath(const Record& url) {
  if (url.opaquePath) return url.opaque;
  std::string out;
  // Each segment gets a leading '/'; an empty path gives "".
  for (const auto& segment : url.path) out += "/" + segment;
  return out;
}

}  // namespace

std::optional<Url> parseUrl(std::string_view text) {
  auto record = parseRecord(preprocess(text));
  if (!record) return std::nullopt;
  Url url;
  url.protocol = record->scheme + ":";
  url.username = record->username;
  url.password = record->password;
  // hostname and host are set only when there is a host, and the port string only for a
  // non-default port.
  if (record->host) {
    url.hostname = record->host->text;
    if (record->port) url.port = std::to_string(*record->port);
    url.host = url.hostname + (url.port.empty() ? "" : ":" + url.port);
  }
  url.pathname = joinPath(*record);
  // search and hash stay empty for an empty query or fragment, while href below still keeps a bare
  // "?" or "#".
  if (record->query && !record->query->empty()) url.search = "?" + *record->query;
  if (record->fragment && !record->fragment->empty()) url.hash = "#" + *record->fragment;

  url.href = url.protocol;
  if (record->host) {
    url.href += "//";
    // The '@' is written only when username or password is non-empty, and ':' only when the
    // password is non-empty.
    if (!url.username.empty() || !url.password.empty()) {
      url.href += url.username;
      if (!url.password.empty()) url.href += ":" + url.password;
      url.href += "@";
    }
    url.href += url.host;
  } else if (!record->opaquePath && record->path.size() > 1 && record->path[0].empty()) {
    url.href += "/.";
  }
  url.href += url.pathname;
  if (record->query) url.href += "?" + *record->query;
  if (record->fragment) url.href += "#" + *record->fragment;
  return url;
}

std::string encodeURIComponent(std::string_view text) {
  // Malformed input bytes turn into U+FFFD first and are encoded as "%EF%BF%BD".
  std::string utf8 = fromCodePoints(toCodePoints(text));
  std::string out;
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    // Keeps only letters, digits and - _ . ! ~ * ' ( ); e.g. "a b&é" becomes "a%20b%26%C3%A9".
    bool keep = isAsciiAlpha(ch) || isAsciiDigit(ch) || c == '-' || c == '_' || c == '.' ||
                c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
    if (keep) {
      out += ch;
    } else {
      appendPercentByte(out, c);
    }
  }
  return out;
}

// Unlike percentDecodeBytes, a '%' without two hex digits fails, as does any escape run that is
// not one complete, valid UTF-8 sequence; literal characters, including raw non-ASCII bytes, pass
// through.
std::optional<std::string> decodeURIComponent(std::string_view text) {
  std::string out;
  auto byteAt = [&](std::size_t i) -> int {
    // i + 2 >= size means fewer than two characters follow the '%'.
    if (i + 2 >= text.size()) return -1;
    if (text[i] != '%' || !isAsciiHex(text[i + 1]) || !isAsciiHex(text[i + 2])) return -1;
    return hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]);
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    int lead = byteAt(i);
    if (lead < 0) return std::nullopt;
    i += 3;
    // ASCII escapes decode directly, so "%2F" gives '/'.
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      continue;
    }
    std::size_t n;
    // The lead byte's high bits give the number of continuation escapes that must follow.
    if ((lead & 0xE0) == 0xC0) {
      n = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      n = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      n = 3;
    } else {
      return std::nullopt;
    }
    std::string sequence(1, static_cast<char>(lead));
    for (std::size_t k = 0; k < n; ++k) {
      if (i >= text.size() || text[i] != '%') return std::nullopt;
      int next = byteAt(i);
      if (next < 0 || (next & 0xC0) != 0x80) return std::nullopt;
      sequence += static_cast<char>(next);
      i += 3;
    }
    // The lead bits alone allow overlongs, surrogates and values above U+10FFFF; the strict check
    // rejects them, so "%C0%80" fails.
    if (!isValidUtf8(sequence)) return std::nullopt;
    out += sequence;
  }
  return out;
}

// Form-urlencoded parsing: a leading '?' is dropped, sequences split on '&', empty ones are
// skipped, and the first '=' separates name from value (no '=' means an empty value). '+' becomes
// a space before percent-decoding, so "%2B" stays a plus. E.g. "?a=1&&b&c=x+y%2B" gives (a,"1"),
// (b,""), (c,"x y+").
std::vector<std::pair<std::string, std::string>> parseSearchParams(std::string_view query) {
  if (!query.empty() && query.front() == '?') query.remove_prefix(1);
  auto decode = [](std::string_view s) {
    std::string spaced(s);
    for (char& c : spaced)
      if (c == '+') c = ' ';
    // UTF-8 decode without BOM handling: malformed bytes become U+FFFD.
    return fromCodePoints(toCodePoints(percentDecodeBytes(spaced)));
  };
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // The <= lets an empty query, or the text after a trailing '&', take one pass; start past the
  // size ends the loop.
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view sequence = query.substr(start, amp - start);
    if (!sequence.empty()) {
      std::size_t eq = sequence.find('=');
      std::string_view name = sequence.substr(0, eq);
      std::string_view value =
          eq == std::string_view::npos ? std::string_view{} : sequence.substr(eq + 1);
      out.emplace_back(decode(name), decode(value));
    }
    start = amp + 1;
  }
  return out;
}

// Encodes one name or value the form-urlencoded way: space becomes '+', letters, digits and * - .
// _ stay, and every other byte, including '+' and '~', is percent-encoded. E.g. "a b+c~" becomes
// "a+b%2Bc%7E".
std::string formEncode(std::string_view value) {
  std::string utf8 = fromCodePoints(toCodePoints(value));
  std::string out;
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '+';
    } else if (isAsciiAlpha(ch) || isAsciiDigit(ch) || c == '*' || c == '-' || c == '.' ||
               c == '_') {
      out += ch;
    } else {
      appendPercentByte(out, c);
    }
  }
  return out;
}

}  // namespace brevane::text
