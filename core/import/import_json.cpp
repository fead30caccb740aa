/*
 * Converts import records to and from JSON. The writers emit every member. The readers go through
 * member, text, flag and list: absent and null members count as empty, and a member of the wrong
 * type throws Error with a dotted path. importParseFromJson rebuilds the vaults and items and
 * recomputes the summary instead of reading it. The target and skip-key readers treat a null or
 * discarded value as empty.
 */
#include "import/import_json.h"

#include "common/error.h"
#include "vault/plain_item.h"

namespace brevane::import {
namespace {

[[noreturn]] void invalid(const std::string& member) {
  throw Error("Invalid import data: " + member);
}

// A null member counts as absent, and a non-object holder has no members.
const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A missing member gives ""; a wrong type throws, for example "Invalid import data:
// vaults.items.category".
std::string text(const Json& object, const char* name, const std::string& path) {
  const Json* m = member(object, name);
  if (!m) return {};
  if (!m->is_string()) invalid(path + name);
  return m->get<std::string>();
}

bool flag(const Json& object, const char* name, const std::string& path) {
  const Json* m = member(object, name);
  if (!m) return false;
  if (!m->is_boolean()) invalid(path + name);
  return m->get<bool>();
}

const Json& list(const Json& object, const char* name, const std::string& path) {
  // Static, so the returned reference stays valid after the call.
  static const Json empty = Json::array();
  const Json* m = member(object, name);
  if (!m) return empty;
  if (!m->is_array()) invalid(path + name);
  return *m;
}

// Every element must be a string, or the whole list is rejected.
std::vector<std::string> texts(const Json& object, const char* name, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& t : list(object, name, path)) {
    if (!t.is_string()) invalid(path + name);
    out.push_back(t.get<std::string>());
  }
  return out;
}

Json itemToJson(const ImportItem& item) {
  return Json{{"plain", vault::plainItemToJson(item.plain)},
              {"category", item.category},
              {"sourceVaultId", item.sourceVaultId},
              {"sourceCategory", item.sourceCategory},
              {"unknownCategory", item.unknownCategory},
              {"skippedAttachments", item.skippedAttachments},
              {"dedupeKey", item.dedupeKey}};
}

ImportItem itemFromJson(const Json& value) {
  if (!value.is_object()) invalid("vaults.items");
  const std::string path = "vaults.items.";
  ImportItem item;
  const Json* plain = member(value, "plain");
  // plain is required: unlike the other members, a missing or null plain fails.
  if (!plain || !plain->is_object()) invalid(path + "plain");
  item.plain = vault::plainItemFromJson(*plain);
  item.category = text(value, "category", path);
  item.sourceVaultId = text(value, "sourceVaultId", path);
  item.sourceCategory = text(value, "sourceCategory", path);
  item.unknownCategory = flag(value, "unknownCategory", path);
  item.skippedAttachments = texts(value, "skippedAttachments", path);
  item.dedupeKey = text(value, "dedupeKey", path);
  return item;
}

Json summaryToJson(const ImportSummary& s) {
  Json vaults = Json::array();
  for (const auto& v : s.vaults) {
    vaults.push_back(Json{{"sourceId", v.sourceId}, {"name", v.name}, {"itemCount", v.itemCount}});
  }
  Json counts = Json::object();
  // Category counts become a JSON object keyed by category name.
  for (const auto& [category, n] : s.categoryCounts) counts[category] = n;
  return Json{{"source", s.source},
              {"totalItems", s.totalItems},
              {"vaults", vaults},
              {"categoryCounts", counts},
              {"unknownCategoryCount", s.unknownCategoryCount},
              {"skippedAttachmentCount", s.skippedAttachmentCount},
              {"skippedAttachmentNames", s.skippedAttachmentNames}};
}

}  // namespace

Json importParseToJson(const ImportParse& parse) {
  Json vaults = Json::array();
  for (const auto& v : parse.vaults) {
    Json items = Json::array();
    for (const auto& item : v.items) items.push_back(itemToJson(item));
    vaults.push_back(Json{{"sourceId", v.sourceId}, {"name", v.name}, {"items", items}});
  }
  return Json{{"source", parse.source},
              {"vaults", vaults},
              {"summary", summaryToJson(parse.summary)},
              {"warnings", parse.warnings}};
}

ImportParse importParseFromJson(const Json& value) {
  if (!value.is_object()) invalid("parse");
  ImportParse parse;
  parse.source = text(value, "source", "");
  for (const auto& v : list(value, "vaults", "")) {
    if (!v.is_object()) invalid("vaults");
    // A vault without a sourceId or name reads them as "".
    ImportVault vault{text(v, "sourceId", "vaults."), text(v, "name", "vaults."), {}};
    for (const auto& item : list(v, "items", "vaults.")) vault.items.push_back(itemFromJson(item));
    parse.vaults.push_back(std::move(vault));
  }
  // The counts are derived from the items, so a summary edited on the way cannot disagree
  // with what is run.
  parse.summary = summarize(parse.source, parse.vaults);
  parse.warnings = texts(value, "warnings", "");
  return parse;
}

std::vector<ImportItem> importItemListFromJson(const Json& value) {
  if (!value.is_array()) invalid("items");
  std::vector<ImportItem> items;
  for (const auto& item : value) items.push_back(itemFromJson(item));
  return items;
}

Json importResultToJson(const ImportResult& result) {
  Json results = Json::array();
  for (const auto& r : result.results) {
    Json o{{"title", r.title}, {"category", r.category}, {"status", r.status}};
    // reason is written only when the result has one, as skipped and failed results do.
    if (r.reason) o["reason"] = *r.reason;
    results.push_back(std::move(o));
  }
  return Json{{"imported", result.imported},
              {"skipped", result.skipped},
              {"failed", result.failed},
              {"results", results},
              {"createdVaultIds", result.createdVaultIds},
              {"skippedAttachments", result.skippedAttachments}};
}

Json importProgressToJson(const ImportProgress& progress) {
  return Json{
      {"done", progress.done}, {"total", progress.total}, {"currentVault", progress.currentVault}};
}

Json duplicateMatchesToJson(const std::vector<DuplicateMatch>& matches) {
  Json out = Json::array();
  for (const auto& m : matches) {
    out.push_back(
        Json{{"dedupeKey", m.dedupeKey}, {"title", m.title}, {"existingId", m.existingId}});
  }
  return out;
}

Json existingRefToJson(const ExistingItemRef& ref) {
  return Json{
      {"id", ref.id}, {"title", ref.title}, {"username", ref.username}, {"origin", ref.origin}};
}

ExistingItemRef existingRefFromJson(const Json& value) {
  if (!value.is_object()) invalid("refs");
  return {text(value, "id", "refs."), text(value, "title", "refs."),
          text(value, "username", "refs."), text(value, "origin", "refs.")};
}

ImportTargets importTargetsFromJson(const Json& value) {
  ImportTargets targets;
  // No targets means runImport skips every vault with "No target vault selected".
  if (value.is_null() || value.is_discarded()) return targets;
  if (!value.is_object()) invalid("targets");
  for (auto it = value.begin(); it != value.end(); ++it) {
    // A target that is not an object reads its kind as "" through member and so fails below.
    const std::string kind = text(it.value(), "kind", "targets.");
    if (kind == "new") {
      targets[it.key()] = ImportTarget::newVault(text(it.value(), "name", "targets."));
    } else if (kind == "existing") {
      targets[it.key()] = ImportTarget::existing(text(it.value(), "vaultId", "targets."));
    } else {
      invalid("targets");
    }
  }
  return targets;
}

std::set<std::string> skipKeysFromJson(const Json& value) {
  // A set, so repeated keys collapse into one.
  std::set<std::string> keys;
  if (value.is_null() || value.is_discarded()) return keys;
  if (!value.is_array()) invalid("skipKeys");
  for (const auto& k : value) {
    if (!k.is_string()) invalid("skipKeys");
    keys.insert(k.get<std::string>());
  }
  return keys;
}

}  // namespace brevane::import
