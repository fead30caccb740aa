#pragma once
// Import records as JSON, for the interface: the parse crosses to the screens for the preview
// and comes back for the run, so reading it back must give the same records.
#include <set>

#include "common/js_format.h"
#include "import/import_pipeline.h"
#include "import/import_types.h"

namespace brevane::import {

Json importParseToJson(const ImportParse& parse);
// Reads members by name; a member of the wrong type fails with "Invalid import data: {member}".
ImportParse importParseFromJson(const Json& value);

// A list of ImportItem records, as parseImport's vaults hold them.
std::vector<ImportItem> importItemListFromJson(const Json& value);

Json importResultToJson(const ImportResult& result);
Json importProgressToJson(const ImportProgress& progress);
Json duplicateMatchesToJson(const std::vector<DuplicateMatch>& matches);
Json existingRefToJson(const ExistingItemRef& ref);
ExistingItemRef existingRefFromJson(const Json& value);

// {sourceId: {kind "new", name} | {kind "existing", vaultId}}; any other kind fails with
// "Invalid import data: targets".
ImportTargets importTargetsFromJson(const Json& value);
// A list of keys (a JavaScript Set arrives as its list of members).
std::set<std::string> skipKeysFromJson(const Json& value);

}  // namespace brevane::import
