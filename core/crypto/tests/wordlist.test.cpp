/*
 * Checks the compiled-in word list two ways. The raw text must hash with SHA-256 to a fixed
 * digest. The parsed words must have the expected count, first and last entries and sorted order,
 * with exactly one hyphenated word and every word 3 to 5 characters long.
 */
#include <gtest/gtest.h>

#include <sodium.h>
#include <algorithm>

#include "crypto/sodium_ready.h"
#include "crypto/wordlist.h"

namespace brevane::crypto {
namespace {

TEST(WordlistTest, BuiltInTextIsTheUnmodifiedEffList) {
  // ready() is called before the libsodium hash below.
  ready();
  std::string_view text = effShortWordlistText();
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // Two hex characters per digest byte plus the NUL that sodium_bin2hex writes: 65 characters for
  // a 32-byte digest.
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  EXPECT_STREQ(hex, "36ecca49e4fa20ca84b176c32f2e9c82f98f446585190e75f9879a95c08247bf");
}

TEST(WordlistTest, WordsAreTheListInOrder) {
  auto words = effShortWordlist();
  ASSERT_EQ(words.size(), kEffShortWordlistSize);
  EXPECT_EQ(words[0], "acid");
  EXPECT_EQ(words[1], "acorn");
  EXPECT_EQ(words[2], "acre");
  EXPECT_EQ(words[1295], "zoom");
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  EXPECT_EQ(std::count_if(words.begin(), words.end(),
                          [](std::string_view w) { return w.find('-') != w.npos; }),
            1);
  for (auto w : words) {
    EXPECT_GE(w.size(), 3u);
    EXPECT_LE(w.size(), 5u);
  }
}

}  // namespace
}  // namespace brevane::crypto
