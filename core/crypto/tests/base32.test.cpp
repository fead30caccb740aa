#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "crypto/base32.h"

namespace brevane::crypto {
namespace {

std::string decoded(std::string_view text) {
  SecretBytes bytes = decodeBase32(text);
  return std::string(bytes.data(), bytes.data() + bytes.size());
}

std::string errorOf(std::string_view text) {
  try {
    decodeBase32(text);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// RFC 4648 section 10 vectors, written with and without padding.
TEST(Base32Test, DecodesRfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"MY======", "f"},
      {"MZXQ====", "fo"},
      {"MZXW6===", "foo"},
      {"MZXW6YQ=", "foob"},
      {"MZXW6YTB", "fooba"},
      {"MZXW6YTBOI======", "foobar"},
      {"MZXW6YTBOI", "foobar"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decoded(in), want) << in;
}

TEST(Base32Test, ReadsLowerCaseSpacesAndTrailingPadding) {
  EXPECT_EQ(decoded("mzxw 6ytb\toi"), "foobar");
  EXPECT_EQ(decoded("MZXW6YTBOI=="), "foobar");
  EXPECT_EQ(decoded("mzxw6ytboi\u00a0\u3000"), "foobar");  // Unicode white space
  // "ß" upper-cases to "SS" the way JavaScript does, which is Base32.
  EXPECT_EQ(decodeBase32("\u00df\u00df").size(), decodeBase32("SSSS").size());
}

TEST(Base32Test, LeftOverBitsAreDropped) {
  EXPECT_EQ(decodeBase32("M").size(), 0u);
  EXPECT_EQ(decoded("MZ"), "f");
  EXPECT_EQ(decoded("MZXW7"), "foo");  // the left-over bit is ignored even when set
}

TEST(Base32Test, RejectsCharactersOutsideTheAlphabet) {
  EXPECT_EQ(errorOf("MZXW1"), "Invalid base32 character: 1");
  EXPECT_EQ(errorOf("MZ=XW"), "Invalid base32 character: =");
  // "=" followed by a space is not at the end when "=" is removed.
  EXPECT_EQ(errorOf("MZXW6=== "), "Invalid base32 character: =");
  EXPECT_EQ(errorOf("MZ\u00e9"), "Invalid base32 character: \u00c9");
  EXPECT_EQ(errorOf("MZ-"), "Invalid base32 character: -");
}

TEST(Base32Test, EncodeRoundTripsEveryLength) {
  EXPECT_EQ(encodeBase32(bytesOf("foobar")), "MZXW6YTBOI");
  Bytes data;
  for (int n = 0; n < 40; ++n) {
    EXPECT_EQ(decodeBase32(encodeBase32(data)).bytes(), data);
    data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
}

}  // namespace
}  // namespace brevane::crypto
