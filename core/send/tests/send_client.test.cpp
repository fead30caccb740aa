/*
 * Unit tests for the pure helpers of the Send client: building and reading links, wording expiry
 * times and view counts, judging meta answers against a fixed clock, and writing the create body.
 * None of them touches the network; times come from a fixed instant read by parseJsDate.
 */
#include "send/send_client.h"

#include <gtest/gtest.h>

#include "text/js_date.h"

using namespace brevane;
using namespace brevane::send;

TEST(SendLinks, BuildAndRead) {
  // Every trailing slash on the origin goes, and the id is percent-encoded, so a slash or space in
  // it cannot add a path segment.
  EXPECT_EQ(buildSendLink("https://app.example//", "a/b c", "KEY"),
            "https://app.example/s/a%2Fb%20c#KEY");
  EXPECT_EQ(buildSendLink("https://app.example", "id", "k"), "https://app.example/s/id#k");
  // Only the segment after a segment that is exactly "s" is read, at any depth. One trailing slash
  // is allowed but a second or an extra segment is not, and a malformed escape leaves the id as
  // written.
  struct Case {
    const char* path;
    std::optional<std::string> id;
  } cases[] = {
      {"/s/abc", "abc"},        {"/s/abc/", "abc"},         {"/s/", std::nullopt},
      {"/s/a/b", std::nullopt}, {"/s/a%2Fb", "a/b"},        {"/s/%E0%A4%A", "%E0%A4%A"},
      {"/app/s/xyz", "xyz"},    {"/s/abc//", std::nullopt}, {"/x/abc", std::nullopt},
      {"s/abc", std::nullopt},  {"/s/a?b", std::nullopt},   {"/is/abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(idFromPathname(c.path), c.id) << c.path;
  // At most one leading "#" is stripped, and an empty result means no key.
  EXPECT_EQ(keyFromHash("#"), std::nullopt);
  EXPECT_EQ(keyFromHash(""), std::nullopt);
  EXPECT_EQ(keyFromHash("abc"), "abc");
  EXPECT_EQ(keyFromHash("##x"), "#x");
}

TEST(SendWords, ExpiresInWordsAndViews) {
  const double now = *text::parseJsDate("2026-01-01T00:00:00Z");
  const auto at = [&](double ms) { return text::toIsoString(now + ms); };
  const double minute = 60000, hour = 60 * minute;
  // Remaining time rounds to the nearest minute: 29 s gives 0 and 30 s gives 1; 90 minutes becomes
  // 2 hours and 23 h 40 min becomes 1 day.
  EXPECT_EQ(expiresInWords(at(29000), now), "in 0 minutes");
  EXPECT_EQ(expiresInWords(at(30000), now), "in 1 minute");
  EXPECT_EQ(expiresInWords(at(90 * minute), now), "in 2 hours");
  EXPECT_EQ(expiresInWords(at(36 * hour), now), "in 2 days");
  EXPECT_EQ(expiresInWords(at(23 * hour + 40 * minute), now), "in 1 day");
  EXPECT_EQ(expiresInWords(at(59 * minute), now), "in 59 minutes");
  EXPECT_EQ(expiresInWords(at(0), now), "expired");
  EXPECT_EQ(expiresInWords(at(-5000), now), "expired");
  // An unreadable timestamp is worded as soon rather than failing.
  EXPECT_EQ(expiresInWords("whenever", now), "soon");
  EXPECT_EQ(viewsLabel(0), "0 views");
  EXPECT_EQ(viewsLabel(1), "1 view");
  EXPECT_EQ(viewsLabel(10), "10 views");
}

// Gone when no views are left, the send was consumed, or it expires at or before now; unknown when
// it does not exist.
TEST(SendMetaRules, GoneUnknownOk) {
  const double now = *text::parseJsDate("2026-01-01T00:00:00Z");
  SendMeta meta{true, false, 1, "2026-01-01T00:00:01Z", false};
  EXPECT_EQ(classifySendMeta(meta, now).status, "ok");
  meta.expiresAt = "2025-12-31T23:59:59Z";  // one second ago
  EXPECT_EQ(classifySendMeta(meta, now).status, "gone");
  meta.expiresAt = "2026-01-01T00:00:00Z";  // exactly now
  EXPECT_EQ(classifySendMeta(meta, now).status, "gone");
  meta.expiresAt = "not a date";  // ignored
  EXPECT_EQ(classifySendMeta(meta, now).status, "ok");
  EXPECT_TRUE(classifySendMeta(meta, now).meta.has_value());
  EXPECT_EQ(classifySendMeta({true, false, 0, "", false}, now).status, "gone");
  EXPECT_EQ(classifySendMeta({true, true, 3, "", false}, now).status, "gone");
  EXPECT_EQ(classifySendMeta({false, false, 3, "", false}, now).status, "unknown");
}

// Keys come out in declaration order, and notifyEmail is left out entirely rather than written as
// null.
TEST(SendBody, KeysInOrderNotifyOnlyWhenGiven) {
  CreateSendBody body{"blob", 3, 300, true, std::nullopt};
  EXPECT_EQ(jsonStringify(createSendBodyToJson(body)),
            R"({"blob":"blob","maxViews":3,"expiresInSeconds":300,"passphraseProtected":true})");
  body.notifyEmail = "me@example.com";
  EXPECT_EQ(jsonStringify(createSendBodyToJson(body)),
            R"({"blob":"blob","maxViews":3,"expiresInSeconds":300,"passphraseProtected":true,)"
            R"("notifyEmail":"me@example.com"})");
  EXPECT_EQ(EXPIRY_OPTIONS[0].seconds, 300);
  EXPECT_EQ(EXPIRY_OPTIONS[3].label, "7 days");
  EXPECT_EQ(SECRET_MAX_BYTES, 102400u);
  EXPECT_EQ(MAX_VIEWS_CEILING, 10);
}
