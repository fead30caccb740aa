/*
 * Checks that case mapping, trimming and UTF-16 length follow JavaScript's String built-ins, and
 * that the lenient UTF-8 decoder replaces malformed input and drops a leading byte order mark. The
 * table-driven tests stream each input into the failure message, so a failing row can be found by
 * its input.
 */
#include <gtest/gtest.h>

#include "text/unicode.h"
#include "text/utf8.h"

using namespace brevane::text;

// Each row pairs an input with its expected lower and upper forms; the rows cover plain ASCII,
// mappings that change length, Final_Sigma in both positions and a code point beyond the BMP.
TEST(Unicode, CaseMappingFollowsJavaScript) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"Alice@Example.COM", "alice@example.com", "ALICE@EXAMPLE.COM"},
      {"\xC3\x89milie", "\xC3\xA9milie", "\xC3\x89MILIE"},  // É
      {"stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRASSE"},                                                   // ß -> SS
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},                         // İ -> i + U+0307
      {"\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x82", "\xCE\x91\xCE\xA3"},  // ΑΣ -> ας
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1", "\xCE\xA3\xCE\x91"},  // ΣΑ -> σα
      {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},                        // ﬁ ligature
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // Deseret
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toLowerCase(c.in), c.lower) << c.in;
    EXPECT_EQ(toUpperCase(c.in), c.upper) << c.in;
  }
}

TEST(Unicode, TrimRemovesJavaScriptWhitespaceOnly) {
  // The ends mix ASCII controls and spaces with multi-byte white space, and all of it is stripped;
  // the inner space between the letters stays.
  EXPECT_EQ(trim(" \t\n a b \xC2\xA0\xE3\x80\x80\xEF\xBB\xBF"), "a b");
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");  // U+200B is not white space
  EXPECT_EQ(trim(""), "");
}

TEST(Unicode, Utf16LengthCountsSurrogatePairsTwice) {
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("\xC3\xA9"), 1u);
  // A four-byte UTF-8 sequence encodes a code point above U+FFFF, which takes a surrogate pair, so
  // it counts as two.
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);
}

// The expected U+FFFD counts follow the maximal-subpart rule: a truncated but so-far-valid prefix
// gives one replacement, while bytes that can never start or continue a sequence give one each.
TEST(Utf8, DecodeReplacesMaximalSubpartsAndDropsBom) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xEF\xBB\xBFhi", "hi"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},  // only one BOM dropped
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated: one replacement
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // utf8Decode takes a Bytes container, so each input string is copied into one first.
    Bytes b(c.in.begin(), c.in.end());
    EXPECT_EQ(utf8Decode(b), c.out);
  }
}
