/*
 * Checks the JSON form of an import parse, which carries a parse to the screens and back. A round
 * trip must give identical JSON and equal plain items. The summary is recounted from the items
 * instead of being read back. Type errors name the dotted path that failed, and target maps and
 * skip-key lists are validated.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "import/import_json.h"
#include "import/parse_import.h"
#include "import/tests/import_test_util.h"

using namespace brevane;
using namespace brevane::import;

TEST(ImportJson, ParseSurvivesTheTripToTheScreensAndBack) {
  ImportParse parse =
      parseImport("bitwarden-csv", import::testing::fixture("bitwarden_fields_cell.csv"));
  ASSERT_FALSE(parse.vaults.empty());
  const Json once = importParseToJson(parse);
  ImportParse back = importParseFromJson(once);
  // Comparing the re-serialised JSON covers every field, not only the items checked on the next
  // line.
  EXPECT_EQ(importParseToJson(back), once);
  EXPECT_EQ(back.vaults[0].items[0].plain, parse.vaults[0].items[0].plain);
}

TEST(ImportJson, SummaryIsRecountedFromTheItems) {
  ImportParse parse =
      parseImport("bitwarden-csv", import::testing::fixture("bitwarden_note_vs_login.csv"));
  Json edited = importParseToJson(parse);
  // The tampered total is ignored, because the two fixture items are counted again.
  edited["summary"]["totalItems"] = 99;
  EXPECT_EQ(importParseFromJson(edited).summary.totalItems, 2u);
}

TEST(ImportJson, WrongTypesAreRefusedByName) {
  const struct {
    Json value;
    const char* message;
  } cases[] = {
      {Json::array(), "Invalid import data: parse"},
      {Json{{"vaults", "x"}}, "Invalid import data: vaults"},
      {Json{{"vaults", Json::array({Json{{"items", Json::array({Json{{"plain", 1}}})}}})}},
       "Invalid import data: vaults.items.plain"},
      {Json{{"warnings", Json::array({1})}}, "Invalid import data: warnings"},
  };
  for (const auto& c : cases) {
    try {
      importParseFromJson(c.value);
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(ImportJson, TargetsAndSkipKeys) {
  ImportTargets targets = importTargetsFromJson(
      Json::parse(R"({"a":{"kind":"new","name":"Work"},"b":{"kind":"existing","vaultId":"v9"}})"));
  EXPECT_EQ(targets.at("a").kind, "new");
  EXPECT_EQ(targets.at("a").name, "Work");
  EXPECT_EQ(targets.at("b").vaultId, "v9");
  // A kind other than new or existing throws. Skip keys form a set, so the repeated k counts once,
  // and any non-string entry throws.
  EXPECT_THROW(importTargetsFromJson(Json::parse(R"({"a":{"kind":"copy"}})")), Error);
  EXPECT_EQ(skipKeysFromJson(Json::parse(R"(["k","k","j"])")).size(), 2u);
  EXPECT_THROW(skipKeysFromJson(Json::parse(R"(["k",1])")), Error);
}
