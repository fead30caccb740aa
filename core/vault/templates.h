#pragma once
// The 22 fixed item categories, their field templates, and the operations built on them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/plain_item.h"

namespace brevane::vault {

struct FieldTemplate {
  std::string_view key;
  std::string_view label;
  std::string_view kind;  // "text", "concealed", "totp", "url", "multiline", "month-year", ...
  std::string_view section;
  bool subtitleSource = false;
};

struct ItemTemplate {
  std::string_view id;
  std::string_view name;
  std::vector<std::string_view> sections;
  std::vector<FieldTemplate> fields;

  const FieldTemplate* field(std::string_view key) const;
  const FieldTemplate* subtitleField() const;
  const FieldTemplate* firstUrlField() const;
};

// The ten field kinds, in table order.
const std::vector<std::string_view>& fieldKinds();
// All templates in the order in which categories are offered.
const std::vector<ItemTemplate>& itemTemplates();
// Fails with "Unknown template id: {id}".
const ItemTemplate& getTemplate(std::string_view id);

struct NewItemOptions {
  std::string title;
};
PlainItem newItemFromTemplate(std::string_view templateId, const NewItemOptions& options = {});

ItemOverview deriveOverview(const PlainItem& item);
std::string deriveMonogram(std::string_view text);

struct SearchOptions {
  bool includeConcealed = true;
};
bool matchesSearch(const PlainItem& item, std::string_view query,
                   const SearchOptions& options = {});

}  // namespace brevane::vault
