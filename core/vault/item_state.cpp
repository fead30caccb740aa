/*
 * Derives an item's display state from its deletion time and tags, and rewrites tag lists so
 * ARCHIVE_TAG appears at most once.
 */
#include "vault/item_state.h"

#include <algorithm>

namespace brevane::vault {

std::string_view itemState(const ItemView& item) {
  if (item.deletedAt) return ITEM_STATE_TRASHED;
  const auto& tags = item.plain.tags;
  if (std::find(tags.begin(), tags.end(), ARCHIVE_TAG) != tags.end()) return ITEM_STATE_ARCHIVED;
  return ITEM_STATE_ACTIVE;
}

std::vector<std::string> archiveTags(const std::vector<std::string>& tags, bool archived) {
  std::vector<std::string> out;
  for (const auto& t : tags) {
    if (t != ARCHIVE_TAG) out.push_back(t);
  }
  // Every copy is removed first, so archiving ["a", ARCHIVE_TAG, "b"] gives ["a", "b",
  // ARCHIVE_TAG], and unarchiving gives ["a", "b"].
  if (archived) out.emplace_back(ARCHIVE_TAG);
  return out;
}

}  // namespace brevane::vault
