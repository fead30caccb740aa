/*
 * Turns one imported entry into a PlainItem built from its category's template. An input field
 * whose key the template knows fills that template field, and the first value per key wins. Every
 * other field, extra URL and import timestamp becomes a custom field. Tags are trimmed and
 * deduplicated, and the overview is derived last from the finished item.
 */
#include "import/build_plain.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "import/field_kind.h"
#include "text/unicode.h"
#include "vault/templates.h"

namespace brevane::import {

vault::PlainItem buildPlainFromImport(const PlainImportInput& input) {
  const vault::ItemTemplate& tmpl = vault::getTemplate(input.category);
  std::unordered_map<std::string, std::string> filled;
  std::vector<vault::CustomField> custom;

  for (const auto& field : input.fields) {
    if (field.key && tmpl.field(*field.key) != nullptr && !filled.contains(*field.key)) {
      filled.emplace(*field.key, field.value);
      continue;
    }
    // The label falls back from the field's label to its key, then to "Field". A second value for
    // a template key lands here, labelled with that key.
    std::string label = !field.label.empty()               ? field.label
                        : field.key && !field.key->empty() ? *field.key
                                                           : "Field";
    // When no kind is given, it is guessed from the label alone.
    std::string kind =
        field.kind && !field.kind->empty() ? *field.kind : guessFieldKind(field.label);
    custom.push_back({std::move(label), std::move(kind), field.value});
  }
  for (const auto& url : input.extraUrls) {
    if (!url.empty()) custom.push_back({"Website", "url", url});
  }
  if (input.createdAt) custom.push_back({"Created (imported)", "date", *input.createdAt});
  if (input.modifiedAt) custom.push_back({"Modified (imported)", "date", *input.modifiedAt});

  vault::PlainItem item = vault::newItemFromTemplate(input.category);
  for (auto& section : item.sections) {
    for (auto& field : section.fields) {
      if (auto it = filled.find(field.key); it != filled.end()) field.value = it->second;
    }
  }
  item.customFields = std::move(custom);

  std::unordered_set<std::string> seen;
  for (const auto& tag : input.tags) {
    std::string trimmed = text::trim(tag);
    // insert().second is false for a repeat, so " work" and "work" keep a single copy, in
    // first-seen order.
    if (!trimmed.empty() && seen.insert(trimmed).second) item.tags.push_back(std::move(trimmed));
  }
  item.favorite = input.favorite;
  // The title is set before deriveOverview runs, so the derived overview sees it.
  item.overview.title = input.title;
  item.overview = vault::deriveOverview(item);
  return item;
}

}  // namespace brevane::import
