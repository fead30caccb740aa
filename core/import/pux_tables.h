#pragma once
// 1Password's category codes and field ids, mapped onto the item templates.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace brevane::import {

struct PuxCategory {
  std::string_view code;
  std::string_view name;      // 1Password's own category name
  std::string_view category;  // template id
};

// The category for a code, or nothing for an unknown one.
const PuxCategory* findPuxCategory(std::string_view code);

struct PuxCategoryFieldIds {
  std::string_view category;
  std::vector<std::pair<std::string_view, std::string_view>> ids;  // field id -> template key
};
const std::vector<PuxCategoryFieldIds>& puxFieldIdTable();

// The template key a 1Password field id (or normalised title) fills in a category.
std::optional<std::string_view> puxFieldKey(std::string_view category, std::string_view fieldId);

}  // namespace brevane::import
