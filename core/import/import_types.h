#pragma once
// The result of reading one import file, shared by every source.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vault/plain_item.h"

namespace brevane::import {

inline constexpr char ROOT_SOURCE_ID[] = "__root__";
inline constexpr char UNTITLED[] = "Untitled";
inline constexpr std::size_t SKIPPED_ATTACHMENT_NAME_LIMIT = 50;

// A field as a parser hands it over, before it is placed into the category's template.
struct ImportField {
  std::optional<std::string> key;  // a template key
  std::string label;
  std::string value;
  std::optional<std::string> kind;
  std::optional<std::string> section;  // informational; not stored
};

struct ImportItem {
  vault::PlainItem plain;
  std::string category;  // equals plain.templateId
  std::string sourceVaultId;
  std::string sourceCategory;
  bool unknownCategory = false;
  std::vector<std::string> skippedAttachments;
  std::string dedupeKey;
};

struct ImportVault {
  std::string sourceId;
  std::string name;
  std::vector<ImportItem> items;
};

struct ImportVaultSummary {
  std::string sourceId;
  std::string name;
  std::size_t itemCount = 0;
};

struct ImportSummary {
  std::string source;
  std::size_t totalItems = 0;
  std::vector<ImportVaultSummary> vaults;
  // Ordered by first occurrence, so JSON and lists show categories as the file met them.
  std::vector<std::pair<std::string, std::size_t>> categoryCounts;
  std::size_t unknownCategoryCount = 0;
  std::size_t skippedAttachmentCount = 0;
  std::vector<std::string> skippedAttachmentNames;
};

struct ImportParse {
  std::string source;
  std::vector<ImportVault> vaults;
  ImportSummary summary;
  std::vector<std::string> warnings;
};

// Counts the summary of a finished set of vaults.
ImportSummary summarize(const std::string& source, const std::vector<ImportVault>& vaults);

// Groups items by source vault id in the order first met; "__root__" takes `rootName`.
std::vector<ImportVault> groupByVault(std::vector<ImportItem> items, const std::string& rootName);

}  // namespace brevane::import
