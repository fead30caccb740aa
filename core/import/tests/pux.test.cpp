/*
 * Tests the 1PUX importer end to end, along with the ZIP reader it relies on. Each case builds an
 * archive in memory with buildZip, usually holding an export.data JSON document made by
 * exportWith. It runs the archive through parseImport and checks the vaults, items, summary counts
 * and warnings that come out. The helpers in the anonymous namespace shape inputs and pull out
 * results, and errorOf turns a thrown Error into its message so that failures are compared as
 * text. The last tests call the month-year and address formatters and the field id table directly,
 * and check the table against the vault templates.
 */
#include "import/pux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/error.h"
#include "import/normalize.h"
#include "import/parse_import.h"
#include "import/pux_tables.h"
#include "import/tests/import_test_util.h"
#include "import/tests/zip_builder.h"
#include "import/zip_reader.h"
#include "vault/templates.h"

using namespace brevane;
using namespace brevane::import;
using namespace brevane::import::testing;
using Customs = std::vector<vault::CustomField>;

namespace {

// Wraps items in a single account holding a single vault. The default name has surrounding spaces
// so that tests can see it come back trimmed as "Private".
Json exportWith(Json items, Json attrs = {{"uuid", "v1"}, {"name", " Private "}}) {
  return Json{
      {"accounts",
       Json::array({Json{{"vaults", Json::array({Json{{"attrs", attrs}, {"items", items}}})}}})}};
}

ImportParse parseArchive(const std::vector<ZipEntrySpec>& entries) {
  return parseImport("1pux", buildZip(entries));
}

// Only Error is caught, so any other exception type still fails the test. A parse that succeeds
// returns the "(no error)" marker for comparison.
std::string errorOf(const Bytes& bytes) {
  try {
    parseImport("1pux", bytes);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// The size checks are non-fatal, so a wrong count is reported and then at() throws
// std::out_of_range when there is no first item, which still ends the test.
const ImportItem& onlyItem(const ImportParse& parse) {
  EXPECT_EQ(parse.vaults.size(), 1u);
  EXPECT_EQ(parse.vaults.at(0).items.size(), 1u);
  return parse.vaults.at(0).items.at(0);
}

}  // namespace

// Covers a stored entry, a large deflated entry and an empty deflated entry. The large entry
// forces the inflate buffer to do real work. Names come back in directory order, and an absent
// name gives nullopt rather than an error.
TEST(ZipArchive, ReadsStoredAndDeflatedEntries) {
  const std::string big(100000, 'x');
  const Bytes zip =
      buildZip({{"a.txt", "stored text", 0}, {"dir/b.txt", big, 8}, {"empty", "", 8}});
  const ZipArchive archive(zip.data(), zip.size());
  EXPECT_EQ(archive.names(), (std::vector<std::string>{"a.txt", "dir/b.txt", "empty"}));
  EXPECT_EQ(archive.read("a.txt"), bytesOf("stored text"));
  EXPECT_EQ(archive.read("dir/b.txt"), bytesOf(big));
  EXPECT_EQ(archive.read("empty"), Bytes{});
  EXPECT_EQ(archive.read("missing"), std::nullopt);
}

// Checks interoperability with an archive written by Python's zipfile. The archive comment means
// the end record is not in the last 22 bytes, so the reader has to scan backwards to find it.
TEST(ZipArchive, ReadsWhatPythonZipfileWrites) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("brevane-zip-" + std::to_string(::getpid()) + ".zip");
  // The process id in the file name keeps concurrent runs from sharing a file. The four
  // backslashes in the C++ source reach Python as a single escape, so each b'\x89PNG' is 4 bytes,
  // and 10 copies give the 40 bytes checked below.
  const std::string command =
      "python3 -c \"import zipfile,sys\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "  z.writestr('export.data', '{\\\"accounts\\\": []}' * 50, zipfile.ZIP_DEFLATED)\n"
      "  z.writestr('files/a.png', b'\\\\x89PNG' * 10, zipfile.ZIP_STORED)\n"
      "  z.comment = b'made by python'\n\" '" +
      path.string() + "'";
  // A missing python3 or a failing script stops this test here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  const Bytes zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is removed before any expectation runs, so a failing check leaves nothing behind.
  std::filesystem::remove(path);
  const ZipArchive archive(zip.data(), zip.size());
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "{\"accounts\": []}";
  EXPECT_EQ(archive.read("export.data"), bytesOf(expected));
  EXPECT_EQ(archive.read("files/a.png")->size(), 40u);
}

TEST(ZipArchive, RejectsWhatIsNotAnArchive) {
  EXPECT_EQ(errorOf(bytesOf("this is a plain text file, not an archive at all")),
            "invalid zip data");
  EXPECT_EQ(errorOf(Bytes{}), "invalid zip data");
  // buildZip writes method 12 as plain bytes under that method number. The reader refuses it while
  // reading the directory, before export.data is ever looked for.
  EXPECT_EQ(errorOf(buildZip({{"export.data", "{}", 12}})), "unknown compression type 12");
  // A truncated archive loses its directory.
  Bytes truncated = buildZip({{"export.data", "{}", 8}});
  // Cutting 5 bytes splits the 22-byte end record, so the backward scan never finds its signature
  // and gives up.
  truncated.resize(truncated.size() - 5);
  EXPECT_EQ(errorOf(truncated), "invalid zip data");
  // Deflated bytes that are not a deflate stream.
  Bytes garbled = buildZip({{"export.data", std::string(64, 'a'), 8}});
  // buildZip's local header is 30 bytes and "export.data" is 11, so offset 41 is the first byte of
  // the deflated data. Flipping the first two bytes breaks the stream's header.
  garbled[30 + 11] ^= 0xFF;
  garbled[30 + 12] ^= 0xFF;
  // Only the fact that parsing fails is checked, because the inflate error wording depends on how
  // zlib rejects the stream.
  EXPECT_NE(errorOf(garbled), "(no error)");
}

TEST(Pux, ArchiveErrors) {
  EXPECT_EQ(errorOf(buildZip({{"files/x", "y", 8}})),
            "Not a valid 1PUX export: export.data is missing.");
  EXPECT_EQ(errorOf(buildZip({{"export.data", "{not json", 8}})),
            "Could not parse export.data as JSON.");
  // With no export.data present, export.data.json is read instead. Method 0 stores it, so the
  // stored path is covered too.
  const auto fromJsonEntry =
      parseArchive({{"export.data.json", exportWith(Json::array()).dump(), 0}});
  ASSERT_EQ(fromJsonEntry.vaults.size(), 1u);
  EXPECT_EQ(fromJsonEntry.vaults[0].sourceId, "v1");
  EXPECT_EQ(fromJsonEntry.vaults[0].name, "Private");
  EXPECT_TRUE(fromJsonEntry.vaults[0].items.empty());
  // export.data wins over export.data.json.
  const auto both = parseArchive(
      {{"export.data.json", "{broken", 8}, {"export.data", exportWith(Json::array()).dump(), 8}});
  EXPECT_EQ(both.vaults.size(), 1u);
}

// Vaults lacking a uuid are numbered by a counter that runs across all accounts and counts only
// those vaults. Here they get vault-0 and vault-1, while the one with uuid "u" keeps it.
TEST(Pux, VaultsWithoutUuidAreNumberedAcrossTheFile) {
  // The third account is an empty object with no vaults key, and it adds no vault. The first
  // vault's empty name falls back to "Imported Vault".
  const Json data = {
      {"accounts", Json::array({Json{{"vaults", Json::array({Json{{"attrs", {{"name", ""}}}},
                                                             Json{{"attrs", {{"uuid", "u"}}}}})}},
                                Json{{"vaults", Json::array({Json{{"items", Json::array()}}})}},
                                Json::object()})}};
  const auto parse = parseArchive({{"export.data", data.dump(), 8}});
  ASSERT_EQ(parse.vaults.size(), 3u);
  EXPECT_EQ(parse.vaults[0].sourceId, "vault-0");
  EXPECT_EQ(parse.vaults[0].name, "Imported Vault");
  EXPECT_EQ(parse.vaults[1].sourceId, "u");
  EXPECT_EQ(parse.vaults[2].sourceId, "vault-1");
}

// Only the trashed item is dropped. The archived one comes through with no tags added for its
// state.
TEST(Pux, TrashedItemsAreLeftOutArchivedKept) {
  const Json items = Json::array({
      {{"state", "trashed"}, {"categoryUuid", "001"}, {"overview", {{"title", "gone"}}}},
      {{"state", "archived"}, {"categoryUuid", "001"}, {"overview", {{"title", "kept"}}}},
  });
  const auto parse = parseArchive({{"export.data", exportWith(items).dump(), 8}});
  EXPECT_EQ(onlyItem(parse).plain.overview.title, "kept");
  EXPECT_TRUE(onlyItem(parse).plain.tags.empty());
}

// Unknown and missing categories both fall back to secure notes and both count in
// unknownCategoryCount. The third item shows that the "category" key is read as well as
// "categoryUuid".
TEST(Pux, UnknownCategoriesBecomeSecureNotes) {
  const Json items = Json::array({
      {{"categoryUuid", "999"}, {"details", {{"notesPlain", "  remember  "}}}},
      {{"overview", {{"title", "none"}}}},
      {{"category", "108"}, {"overview", {{"title", "SSN"}}}},
  });
  const auto parse = parseArchive({{"export.data", exportWith(items).dump(), 8}});
  const auto& got = parse.vaults.at(0).items;
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].category, "secure-note");
  EXPECT_TRUE(got[0].unknownCategory);
  EXPECT_EQ(got[0].sourceCategory, "Unknown (999)");
  EXPECT_EQ(got[0].plain.overview.title, "Untitled");
  // The notesPlain text lands trimmed in the secure note's note field, and the missing title
  // becomes "Untitled".
  EXPECT_EQ(sectionValue(got[0].plain, "note"), "remember");
  EXPECT_EQ(got[1].sourceCategory, "Unknown (no category)");
  EXPECT_EQ(got[2].category, "national-id");
  EXPECT_EQ(got[2].sourceCategory, "Social Security Number");
  EXPECT_EQ(parse.summary.unknownCategoryCount, 2u);
}

// A nonzero favIndex makes the item a favourite even though favorite is false.
TEST(Pux, LoginWithAddressesOtpTagsAndTimestamps) {
  const Json item = {
      {"categoryUuid", "001"},
      {"favIndex", 3},
      {"favorite", false},
      {"createdAt", 1700000000},
      {"updatedAt", "2024-01-02T03:04:05Z"},
      {"overview",
       {{"title", " Mail "},
        {"url", "https://mail.example.com"},
        {"urls", Json::array({{{"url", "https://other.example.com"}},
                              {{"url", " https://mail.example.com "}, {"primary", true}},
                              {{"url", "https://third.example.com"}}})},
        {"tags", Json::array({" work ", "", "work", "home"})}}},
      {"details",
       {{"loginFields", Json::array({{{"value", "alice"}, {"designation", "username"}},
                                     {{"value", "pw"}, {"designation", "password"}},
                                     {{"value", ""}, {"name", "ignored"}},
                                     {{"value", "x"}, {"name", "pin code"}}})},
        {"sections",
         Json::array(
             {{{"title", "2FA"},
               {"fields",
                Json::array(
                    {{{"id", "TOTP_1"},
                      {"title", "one-time password"},
                      {"value", {{"totp", "otpauth://totp/m?secret=ab cd"}}}},
                     {{"id", "TOTP_2"}, {"title", "backup"}, {"value", {{"totp", "efgh"}}}}})}}})},
        {"notesPlain", "note text"}}},
  };
  const auto parse = parseArchive({{"export.data", exportWith(Json::array({item})).dump(), 8}});
  const ImportItem& got = onlyItem(parse);
  EXPECT_EQ(got.category, "login");
  EXPECT_EQ(got.sourceCategory, "Login");
  EXPECT_TRUE(got.plain.favorite);
  EXPECT_EQ(got.plain.tags, (std::vector<std::string>{"work", "home"}));
  EXPECT_EQ(sectionValue(got.plain, "username"), "alice");
  EXPECT_EQ(sectionValue(got.plain, "password"), "pw");
  EXPECT_EQ(sectionValue(got.plain, "website"), "https://mail.example.com");
  // The first TOTP field fills otp with the secret taken from the otpauth URI, turning "ab cd"
  // into "ABCD". The second stays a custom totp field with its value unchanged.
  EXPECT_EQ(sectionValue(got.plain, "otp"), "ABCD");
  EXPECT_EQ(got.plain.customFields,
            (Customs{{"pin code", "concealed", "x"},
                     {"backup", "totp", "efgh"},
                     {"Notes", "multiline", "note text"},
                     {"Website", "url", "https://other.example.com"},
                     {"Website", "url", "https://third.example.com"},
                     {"Created (imported)", "date", "2023-11-14T22:13:20.000Z"},
                     {"Modified (imported)", "date", "2024-01-02T03:04:05.000Z"}}));
  // The dedupe key uses the trimmed title, the username, and the website's host without its
  // scheme.
  EXPECT_EQ(got.dedupeKey, makeDedupeKey("Mail", "alice", "mail.example.com"));
}

// Puts one field of each value kind into a single section to pin down the custom field type each
// kind maps to, and the text it produces.
TEST(Pux, EveryTypedValueKind) {
  const auto field = [](const char* id, Json value) {
    return Json{{"id", id}, {"title", std::string("T ") + id}, {"value", value}};
  };
  const Json item = {
      {"categoryUuid", "003"},
      {"favorite", true},
      {"details",
       {{"sections",
         Json::array({{{"name", "s"},
                       {"fields", Json::array({
                                      field("a", {{"string", "s"}, {"concealed", "later"}}),
                                      field("b", {{"concealed", "c"}}),
                                      field("c", {{"url", "u"}}),
                                      field("d", {{"menu", "m"}}),
                                      field("e", {{"phone", "p"}}),
                                      field("f", {{"gender", "g"}}),
                                      field("g", {{"creditCardNumber", "4111"}}),
                                      field("h", {{"creditCardType", "visa"}}),
                                      field("i", {{"reference", "r"}}),
                                      field("j", {{"email", {{"email_address", "x@y.z"}}}}),
                                      field("k", {{"email", "direct@y.z"}}),
                                      field("l", {{"date", 1700000000}}),
                                      field("m", {{"date", "someday"}}),
                                      field("n", {{"monthYear", 202509}}),
                                      field("o", {{"monthYear", "9"}}),
                                      field("p", {{"monthYear", "soon"}}),
                                      field("q", {{"address",
                                                   {{"zip", "12345"},
                                                    {"street", "1 Main St"},
                                                    {"city", "Town"},
                                                    {"state", ""},
                                                    {"region", "North"}}}}),
                                      field("r", {{"string", 42}}),  // not text: left out
                                      field("s", {{"unknownKind", "x"}}),
                                      Json{{"id", "t"}},
                                  })}}})}}}};
  const auto parse = parseArchive({{"export.data", exportWith(Json::array({item})).dump(), 8}});
  const ImportItem& got = onlyItem(parse);
  EXPECT_TRUE(got.plain.favorite);
  // Menu, phone, gender, card type and reference values become text. A card number becomes
  // concealed. An email given as an object or as a string becomes email.
  EXPECT_EQ(got.plain.customFields, (Customs{{"T a", "text", "s"},
                                             {"T b", "concealed", "c"},
                                             {"T c", "url", "u"},
                                             {"T d", "text", "m"},
                                             {"T e", "text", "p"},
                                             {"T f", "text", "g"},
                                             {"T g", "concealed", "4111"},
                                             {"T h", "text", "visa"},
                                             {"T i", "text", "r"},
                                             {"T j", "email", "x@y.z"},
                                             {"T k", "email", "direct@y.z"},
                                             {"T l", "date", "2023-11-14T22:13:20.000Z"},
                                             {"T m", "date", "someday"},
                                             {"T n", "month-year", "2025-09"},
                                             {"T o", "month-year", "9"},
                                             {"T p", "month-year", "soon"},
                                             {"T q", "address", "1 Main St, Town, 12345, North"}}));
  // The email field gives the username of the duplicate key when no username exists.
  EXPECT_EQ(got.dedupeKey, makeDedupeKey("Untitled", "x@y.z", ""));
}

// Identity fields map to template keys by field id, or failing that by title. A field matching
// neither becomes a custom text field under its title.
TEST(Pux, FieldIdsAndTitlesFillTemplateFields) {
  const Json item = {
      {"categoryUuid", "004"},
      {"overview", {{"title", "Me"}, {"url", "https://me.example"}}},
      {"details",
       {{"sections",
         Json::array({{{"title", "Identification"},
                       {"fields", Json::array({{{"id", "defphone"},
                                                {"title", "default phone"},
                                                {"value", {{"phone", "111"}}}},
                                               {{"id", "CellPhone"},
                                                {"title", "mobile"},
                                                {"value", {{"phone", "222"}}}},
                                               {{"id", "x1"},
                                                {"title", "FirstName"},
                                                {"value", {{"string", "Ann"}}}}})}}})}}}};
  const auto parse = parseArchive({{"export.data", exportWith(Json::array({item})).dump(), 8}});
  const ImportItem& got = onlyItem(parse);
  EXPECT_EQ(sectionValue(got.plain, "phone"), "111");
  // The id "x1" matches nothing, so the title "FirstName" is what fills firstName.
  EXPECT_EQ(sectionValue(got.plain, "firstName"), "Ann");
  // Here the overview url becomes a custom Website field ahead of the section fields, and the
  // unmatched CellPhone field keeps its title "mobile".
  EXPECT_EQ(got.plain.customFields,
            (Customs{{"Website", "url", "https://me.example"}, {"mobile", "text", "222"}}));

  // A title matches with its white space runs as underscores.
  const Json passport = {
      {"categoryUuid", "106"},
      {"details",
       {{"sections",
         Json::array({{{"fields", Json::array({{{"id", "zz"},
                                                {"title", "Issuing \t Country"},
                                                {"value", {{"string", "NL"}}}}})}}})}}}};
  const auto second =
      parseArchive({{"export.data", exportWith(Json::array({passport})).dump(), 0}});
  EXPECT_EQ(sectionValue(onlyItem(second).plain, "issuingCountry"), "NL");
}

// 60 items each carry a file field and a document, which gives 120 skipped attachments. f-names
// repeat after 55 because of i % 55.
TEST(Pux, AttachmentsAndDocumentsAreCountedAndListed) {
  Json items = Json::array();
  for (int i = 0; i < 60; ++i) {
    Json fields = Json::array(
        {{{"title", "scan"},
          {"value", {{"file", {{"fileName", "f" + std::to_string(i % 55) + ".pdf"}}}}}}});
    items.push_back({{"categoryUuid", "006"},
                     {"details",
                      {{"sections", Json::array({{{"fields", fields}}})},
                       {"documentAttributes", {{"fileName", "doc.pdf"}}}}}});
  }
  const auto parse = parseArchive({{"export.data", exportWith(items).dump(), 8}});
  // Every skipped attachment is counted, but only the first 50 names are kept in the summary list.
  EXPECT_EQ(parse.summary.skippedAttachmentCount, 120u);
  ASSERT_EQ(parse.summary.skippedAttachmentNames.size(), 50u);
  EXPECT_EQ(parse.summary.skippedAttachmentNames[0], "f0.pdf");
  EXPECT_EQ(parse.summary.skippedAttachmentNames[1], "doc.pdf");
  const ImportItem& first = parse.vaults.at(0).items.at(0);
  EXPECT_EQ(first.skippedAttachments, (std::vector<std::string>{"f0.pdf", "doc.pdf"}));
  // The skipped files still appear on the item as text custom fields naming the file.
  EXPECT_EQ(first.plain.customFields,
            (Customs{{"scan", "text", "f0.pdf"}, {"Document File", "text", "doc.pdf"}}));
}

// A bad item is skipped with a warning and the others still import. The warning names the vault
// and the value at fault, and warnings stay in item order.
TEST(Pux, AFailingItemBecomesAWarning) {
  const Json items = Json::array({
      {{"categoryUuid", "001"}, {"overview", {{"title", Json::object()}}}},
      {{"categoryUuid", "001"}, {"overview", {{"title", "fine"}}}},
      42,
  });
  const auto parse = parseArchive({{"export.data", exportWith(items).dump(), 8}});
  EXPECT_EQ(onlyItem(parse).plain.overview.title, "fine");
  EXPECT_EQ(parse.warnings,
            (std::vector<std::string>{
                "Skipped an item in \"Private\": Unexpected value for overview.title",
                "Skipped an item in \"Private\": Unexpected value for item"}));
}

// A number with six digits is read as YYYYMM, so 202509 gives "2025-09", while 9 is too short and
// is kept as "9". A string is read from its leading digits after spaces. A fractional number comes
// back as its decimal text.
TEST(Pux, MonthYearAndAddressTexts) {
  EXPECT_EQ(puxMonthYearText(202509), "2025-09");
  EXPECT_EQ(puxMonthYearText(9), "9");
  EXPECT_EQ(puxMonthYearText(" 202509abc"), "2025-09");
  EXPECT_EQ(puxMonthYearText(2025.5), "2025.5");
  // A numeric zip is written as text, and the parts follow the street, city, zip order.
  EXPECT_EQ(puxAddressText(Json{{"city", "Town"}, {"street", "Road 1"}, {"zip", 12345}}),
            "Road 1, Town, 12345");
}

// Checks that every template key named in the field id table exists in that category's template,
// and that every listed category code resolves to a category whose template can be loaded.
TEST(Pux, EveryMappedFieldExistsInItsTemplate) {
  for (const auto& entry : puxFieldIdTable()) {
    const auto& tmpl = vault::getTemplate(entry.category);
    for (const auto& [id, key] : entry.ids)
      EXPECT_NE(tmpl.field(key), nullptr) << entry.category << " " << id << " -> " << key;
  }
  for (const char* code :
       {"001", "002", "003", "004", "005", "006", "100", "101", "102", "103", "104",
        "105", "106", "107", "108", "109", "110", "111", "112", "113", "114", "115"})
    EXPECT_NO_THROW(vault::getTemplate(findPuxCategory(code)->category)) << code;
}
