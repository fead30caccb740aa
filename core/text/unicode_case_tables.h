/*
 * Declares the sorted lookup tables behind case mapping: single and multi code point mappings for
 * lower and upper case, plus range lists of cased and case-ignorable code points, each paired with
 * its element count.
 */
#pragma once
// Tables generated at build time from Debian's unicode-data (see gen_unicode_case.py).
#include <cstddef>
#include <cstdint>

namespace brevane::text::tables {

struct CaseMapEntry {
  char32_t from;
  char32_t to;
};
struct CaseMapMulti {
  char32_t from;
  // How many entries of to are used, at most three.
  std::uint8_t count;
  char32_t to[3];
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

extern const CaseMapEntry lowerSingle[];
extern const CaseMapMulti lowerMulti[];
extern const CaseMapEntry upperSingle[];
extern const CaseMapMulti upperMulti[];
extern const CodeRange cased[];
extern const CodeRange caseIgnorable[];
extern const std::size_t lowerSingleCount, lowerMultiCount, upperSingleCount, upperMultiCount,
    casedCount, caseIgnorableCount;

}  // namespace brevane::text::tables
