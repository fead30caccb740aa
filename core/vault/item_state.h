#pragma once
#include <string_view>

#include "vault/views.h"

namespace brevane::vault {

inline constexpr char ITEM_STATE_ACTIVE[] = "active";
inline constexpr char ITEM_STATE_ARCHIVED[] = "archived";
inline constexpr char ITEM_STATE_TRASHED[] = "trashed";

// "trashed" (deletedAt set) before "archived" (ARCHIVE_TAG among the tags), else "active".
std::string_view itemState(const ItemView& item);

// The tags without any ARCHIVE_TAG, with one appended at the end when archiving.
std::vector<std::string> archiveTags(const std::vector<std::string>& tags, bool archived);

}  // namespace brevane::vault
