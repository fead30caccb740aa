#pragma once
// The plaintext content of an item, sealed whole as JSON into the item record's contentCt.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/js_format.h"

namespace brevane::vault {

// Marks an archived item among its tags.
inline constexpr char ARCHIVE_TAG[] = "__archived__";

struct ItemOverview {
  std::string title;
  std::optional<std::string> subtitle;  // present only when not empty
  std::optional<std::string> url;       // present only when not empty
  std::string monogram;
  bool operator==(const ItemOverview&) const = default;
};

struct SectionField {
  std::string key;
  std::string value;
  bool operator==(const SectionField&) const = default;
};

struct ItemSection {
  std::string title;
  std::vector<SectionField> fields;
  bool operator==(const ItemSection&) const = default;
};

struct CustomField {
  std::string label;
  std::string kind = "text";
  std::string value;
  bool operator==(const CustomField&) const = default;
};

struct PlainItem {
  std::string templateId;
  ItemOverview overview;
  std::vector<ItemSection> sections;
  std::vector<CustomField> customFields;
  std::vector<std::string> tags;
  bool favorite = false;
  bool operator==(const PlainItem&) const = default;
};

// Members in the order the system writes them; optional overview members only when set.
Json plainItemToJson(const PlainItem& item);
Json overviewToJson(const ItemOverview& overview);
// Reads members by name, in any order. Absent lists and flags read as empty/false; a member
// of the wrong type fails with "Invalid item content: {member}".
PlainItem plainItemFromJson(const Json& value);
ItemOverview overviewFromJson(const Json& value);

// JSON.stringify of plainItemToJson: the exact text that is sealed.
std::string serializePlainItem(const PlainItem& item);
// JSON.parse and plainItemFromJson.
PlainItem parsePlainItem(std::string_view text);

}  // namespace brevane::vault
