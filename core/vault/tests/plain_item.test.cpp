/*
 * Checks that a plain item serializes to JSON with members in one fixed order and parses back
 * equal. It also checks that members are read in any order, and that malformed or mistyped content
 * throws an Error.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "vault/plain_item.h"
#include "vault/templates.h"

namespace brevane::vault {
namespace {

TEST(VaultPlainItem, WritesMembersInOrder) {
  // The title holds a quote, so the expected JSON shows it escaped. The password template yields
  // one section whose only field sits at index 0.
  PlainItem item = newItemFromTemplate("password", {"Wi\"Fi"});
  // The expected output keeps the non-ASCII bytes raw but escapes the newline as \n.
  item.sections[0].fields[0].value = "p\xC3\xA4ss\n";
  item.customFields.push_back({"note", "multiline", "x"});
  item.tags = {"home", ARCHIVE_TAG};
  item.favorite = true;
  item.overview = deriveOverview(item);
  // Only title and monogram appear in this overview; subtitle and url members are absent from the
  // output here.
  EXPECT_EQ(serializePlainItem(item),
            R"({"templateId":"password","overview":{"title":"Wi\"Fi","monogram":"WI"},)"
            R"("sections":[{"title":"Main","fields":[{"key":"password","value":"p)"
            "\xC3\xA4"
            R"(ss\n"}]}],"customFields":[{"label":"note","kind":"multiline","value":"x"}],)"
            R"("tags":["home","__archived__"],"favorite":true})");
  // The round trip must give back an item equal to the one serialized, custom field and tags
  // included.
  EXPECT_EQ(parsePlainItem(serializePlainItem(item)), item);
}

// Every object lists its members in reverse or shuffled order compared with the writer, and
// parsing still fills each one.
TEST(VaultPlainItem, ReadsMembersInAnyOrder) {
  const PlainItem item = parsePlainItem(
      R"({"favorite":false,"tags":[],"customFields":[{"value":"v","kind":"url","label":"l"}],)"
      R"("sections":[{"fields":[{"value":"u","key":"username"}],"title":"Main"}],)"
      R"("overview":{"monogram":"X","url":"a.b","title":"x","subtitle":"u"},"templateId":"login"})");
  EXPECT_EQ(item.templateId, "login");
  EXPECT_EQ(item.overview.title, "x");
  EXPECT_EQ(item.overview.subtitle, "u");
  EXPECT_EQ(item.overview.url, "a.b");
  EXPECT_EQ(item.sections.at(0).fields.at(0).value, "u");
  EXPECT_EQ(item.customFields.at(0), (CustomField{"l", "url", "v"}));
}

TEST(VaultPlainItem, BadContentFailsClearly) {
  // Input that is not JSON, and JSON that is not an object, are both rejected.
  EXPECT_THROW(parsePlainItem("not json"), Error);
  EXPECT_THROW(parsePlainItem("[]"), Error);
  try {
    parsePlainItem(R"({"templateId":"login","tags":[1]})");
    FAIL();
  } catch (const Error& e) {
    // The message names the member whose value had the wrong type, here a number inside tags.
    EXPECT_STREQ(e.what(), "Invalid item content: tags");
  }
  EXPECT_THROW(parsePlainItem(R"({"templateId":"login","favorite":"yes"})"), Error);
  // A nested wrong type, a number as a field value, is rejected as well.
  EXPECT_THROW(parsePlainItem(R"({"templateId":"login","sections":[{"fields":[{"value":3}]}]})"),
               Error);
}

}  // namespace
}  // namespace brevane::vault
