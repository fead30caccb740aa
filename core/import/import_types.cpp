/*
 * Builds the counts shown before an import runs, and regroups a flat list of parsed items into
 * vaults by source id. summarize makes one pass over vaults and items: it tallies categories in
 * first-seen order and collects distinct skipped-attachment names up to a cap.
 */
#include "import/import_types.h"

#include <algorithm>
#include <unordered_map>

namespace brevane::import {

ImportSummary summarize(const std::string& source, const std::vector<ImportVault>& vaults) {
  ImportSummary summary;
  summary.source = source;
  for (const auto& vault : vaults) {
    summary.vaults.push_back({vault.sourceId, vault.name, vault.items.size()});
    summary.totalItems += vault.items.size();
    for (const auto& item : vault.items) {
      // A linear search keeps categoryCounts in order of first occurrence, which a map would lose
      // by sorting.
      auto count = std::find_if(summary.categoryCounts.begin(), summary.categoryCounts.end(),
                                [&](const auto& entry) { return entry.first == item.category; });
      if (count == summary.categoryCounts.end())
        summary.categoryCounts.emplace_back(item.category, 1);
      else
        ++count->second;
      if (item.unknownCategory) ++summary.unknownCategoryCount;
      for (const auto& name : item.skippedAttachments) {
        ++summary.skippedAttachmentCount;
        auto& names = summary.skippedAttachmentNames;
        // Every skipped attachment adds to the count, but only distinct names are listed, up to
        // SKIPPED_ATTACHMENT_NAME_LIMIT.
        if (names.size() < SKIPPED_ATTACHMENT_NAME_LIMIT &&
            std::find(names.begin(), names.end(), name) == names.end())
          names.push_back(name);
      }
    }
  }
  return summary;
}

std::vector<ImportVault> groupByVault(std::vector<ImportItem> items, const std::string& rootName) {
  std::vector<ImportVault> vaults;
  std::unordered_map<std::string, std::size_t> indexById;
  for (auto& item : items) {
    const std::string& id = item.sourceVaultId;
    // try_emplace inserts only for a new id, so the stored index is the slot the vault is about to
    // take; ids a, b, a give vault a with two items, then b.
    auto [at, added] = indexById.try_emplace(id, vaults.size());
    if (added) vaults.push_back({id, id == ROOT_SOURCE_ID ? rootName : id, {}});
    vaults[at->second].items.push_back(std::move(item));
  }
  return vaults;
}

}  // namespace brevane::import
