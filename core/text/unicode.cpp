/*
 * Implements JavaScript-compatible case mapping, trimming and UTF-16 length over UTF-8 text. Case
 * mapping takes a byte-wise path for pure ASCII; otherwise it decodes to code points, looks each
 * one up in the generated tables (multi-code-point entries first, unmapped code points kept) and
 * re-encodes. Lower-casing also applies the Final_Sigma context rule, which inspects neighbouring
 * code points through the cased and case-ignorable range tables. Every lookup is a binary search,
 * so each table must be sorted ascending by code point.
 */
#include "text/unicode.h"

#include <algorithm>

#include "text/unicode_case_tables.h"

namespace brevane::text {

namespace {

using namespace tables;

// Ranges must be sorted by first and must not overlap: upper_bound finds the first range starting
// after cp, so only the range before it can hold cp. E.g. ranges {10,20},{30,40} and cp 25: it
// points at {30,40}, the previous range ends at 20, so the result is false.
bool inRanges(const CodeRange* ranges, std::size_t count, char32_t cp) {
  const CodeRange* end = ranges + count;
  const CodeRange* it =
      std::upper_bound(ranges, end, cp, [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != ranges && cp <= (it - 1)->last;
}

template <class T>
const T* findEntry(const T* table, std::size_t count, char32_t cp) {
  const T* end = table + count;
  const T* it = std::lower_bound(table, end, cp, [](const T& e, char32_t c) { return e.from < c; });
  return (it != end && it->from == cp) ? it : nullptr;
}

void mapInto(std::u32string& out, char32_t cp, const CaseMapEntry* single, std::size_t singleCount,
             const CaseMapMulti* multi, std::size_t multiCount) {
  // A code point listed in the multi table expands to its full mapping even if it also has a
  // single entry.
  if (const CaseMapMulti* m = findEntry(multi, multiCount, cp)) {
    out.append(m->to, m->count);
  } else if (const CaseMapEntry* s = findEntry(single, singleCount, cp)) {
    out.push_back(s->to);
  } else {
    out.push_back(cp);
  }
}

bool isCased(char32_t cp) {
  return inRanges(cased, casedCount, cp);
}
bool isCaseIgnorable(char32_t cp) {
  return inRanges(caseIgnorable, caseIgnorableCount, cp);
}

// Final_Sigma: a cased letter (skipping case-ignorables) before, and none after.
bool isFinalSigma(const std::u32string& s, std::size_t at) {
  bool casedBefore = false;
  // Walks back from at; the first non-ignorable code point decides. The i-- > 0 form stops after
  // index 0 without unsigned wrap-around.
  for (std::size_t i = at; i-- > 0;) {
    if (isCaseIgnorable(s[i])) continue;
    casedBefore = isCased(s[i]);
    break;
  }
  if (!casedBefore) return false;
  // The first non-ignorable code point after the sigma must be uncased; reaching the end counts as
  // no cased letter after.
  for (std::size_t i = at + 1; i < s.size(); ++i) {
    if (isCaseIgnorable(s[i])) continue;
    return !isCased(s[i]);
  }
  return true;
}

}  // namespace

std::string toLowerCase(std::string_view utf8) {
  // For pure ASCII the full case mapping is just A-Z to a-z and back, so no decoding or table
  // lookup is needed.
  bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  std::u32string cps = toCodePoints(utf8), out;
  // The reserve is only a lower bound, since multi mappings can make the output longer.
  out.reserve(cps.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    // Capital sigma is the only context-sensitive case here; in final position it becomes final
    // small sigma.
    if (cps[i] == 0x03A3 && isFinalSigma(cps, i)) {
      out.push_back(0x03C2);
      continue;
    }
    mapInto(out, cps[i], lowerSingle, lowerSingleCount, lowerMulti, lowerMultiCount);
  }
  return fromCodePoints(out);
}

std::string toUpperCase(std::string_view utf8) {
  bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
  }
  std::u32string cps = toCodePoints(utf8), out;
  out.reserve(cps.size());
  // Upper-casing has no context rule, so every code point maps on its own.
  for (char32_t cp : cps)
    mapInto(out, cp, upperSingle, upperSingleCount, upperMulti, upperMultiCount);
  return fromCodePoints(out);
}

bool isJsWhitespace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF: return true;
    // Covers the run of spaces U+2000..U+200A; U+200B lies outside it.
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string trim(std::string_view utf8) {
  std::u32string cps = toCodePoints(utf8);
  std::size_t b = 0, e = cps.size();
  while (b < e && isJsWhitespace(cps[b])) ++b;
  while (e > b && isJsWhitespace(cps[e - 1])) --e;
  // If the input is all white space, b meets e and the result is empty.
  return fromCodePoints(std::u32string_view(cps).substr(b, e - b));
}

std::size_t utf16Length(std::string_view utf8) {
  std::size_t n = 0;
  // Code points from U+10000 up need a surrogate pair in UTF-16.
  for (char32_t cp : toCodePoints(utf8)) n += cp >= 0x10000 ? 2 : 1;
  return n;
}

}  // namespace brevane::text
