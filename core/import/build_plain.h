#pragma once
#include <optional>
#include <string>
#include <vector>

#include "import/import_types.h"
#include "vault/plain_item.h"

namespace brevane::import {

struct PlainImportInput {
  std::string category;
  std::string title;
  std::vector<ImportField> fields;
  std::vector<std::string> tags;
  bool favorite = false;
  std::vector<std::string> extraUrls;
  std::optional<std::string> createdAt;  // ISO text
  std::optional<std::string> modifiedAt;
};

// Places the fields into the category's template (first value per key wins, the rest become
// custom fields), adds extra addresses and timestamps as custom fields, cleans the tags and
// derives the overview.
vault::PlainItem buildPlainFromImport(const PlainImportInput& input);

}  // namespace brevane::import
