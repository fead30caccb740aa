/*
 * Checks three pieces of item and device logic. It derives an item's state from its deletion
 * timestamp and its archive tag. It adds or removes the archive tag in a tag list. It maps a user
 * agent string to a device name.
 */
#include <gtest/gtest.h>

#include "vault/device_name.h"
#include "vault/item_state.h"

namespace brevane::vault {
namespace {

// Deletion outranks the archive tag: an item with both reads "trashed". Clearing deletedAt alone
// brings back "archived" because the tag was never removed.
TEST(VaultItemState, TrashedBeforeArchived) {
  ItemView item;
  EXPECT_EQ(itemState(item), "active");
  item.plain.tags = {"x", ARCHIVE_TAG};
  EXPECT_EQ(itemState(item), "archived");
  item.deletedAt = "2026-01-01T00:00:00.000Z";
  EXPECT_EQ(itemState(item), "trashed");
  item.deletedAt.reset();  // restored: still archived by its tag
  EXPECT_EQ(itemState(item), "archived");
}

TEST(VaultItemState, ArchiveTagRules) {
  using Tags = std::vector<std::string>;
  EXPECT_EQ(archiveTags({"work", ARCHIVE_TAG}, true), (Tags{"work", ARCHIVE_TAG}));
  // Archiving collapses duplicate archive tags into one, placed at the end, and keeps the other
  // tags in their order.
  EXPECT_EQ(archiveTags({ARCHIVE_TAG, "a", ARCHIVE_TAG, "b"}, true), (Tags{"a", "b", ARCHIVE_TAG}));
  EXPECT_EQ(archiveTags({"work", ARCHIVE_TAG}, false), (Tags{"work"}));
  EXPECT_EQ(archiveTags({}, false), Tags{});
}

// An absent agent is expected to give "Web", while unrecognised and empty agents give "Browser".
// The Edge string also carries Chrome and Safari tokens and must still read as Edge.
TEST(VaultDeviceName, UserAgentTable) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "Web"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0 Safari/537.36 Edg/120.0",
       "Edge on Windows"},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 "
       "Safari/537.36",
       "Chrome on Linux"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.1 Safari/605.1.15",
       "Safari on macOS"},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
       "Firefox on Linux"},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)",
       "Browser on Linux"},
      {"curl/8.0", "Browser"},
      {"", "Browser"},
  };
  for (const auto& [ua, name] : cases) EXPECT_EQ(deviceNameFromUserAgent(ua), name);
}

}  // namespace
}  // namespace brevane::vault
