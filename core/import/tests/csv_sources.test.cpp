/*
 * Runs parseImport on the Bitwarden, LastPass and generic CSV sources, using fixture files and
 * inline text. The checks cover how rows become items: vault grouping by folder, category choice,
 * what lands in template fields versus custom fields, favourites, overview titles, and the dedupe
 * keys later used for duplicate detection. The last test covers dispatch itself: decoding bytes as
 * UTF-8, refusing text for 1PUX, and rejecting unknown source names.
 */
#include <gtest/gtest.h>

#include "common/error.h"
#include "import/normalize.h"
#include "import/parse_import.h"
#include "import/tests/import_test_util.h"

using namespace brevane;
using namespace brevane::import;
using namespace brevane::import::testing;
using Custom = vault::CustomField;
using Customs = std::vector<Custom>;

namespace {

// EXPECT_EQ only records a miscount and lets the test go on; at() still throws when the vault is
// empty.
const ImportItem& onlyItemOf(const ImportVault& vault) {
  EXPECT_EQ(vault.items.size(), 1u);
  return vault.items.at(0);
}

}  // namespace

// A foldered row goes to a vault whose sourceId and name are the folder. Rows without a folder go
// to the "__root__" vault named "Bitwarden Import", which here is listed after Work.
TEST(BitwardenCsv, NoteKeepsNotesInTheNoteFieldLoginAsCustomField) {
  const auto parse = parseImport("bitwarden-csv", fixture("bitwarden_note_vs_login.csv"));
  EXPECT_EQ(parse.source, "bitwarden-csv");
  ASSERT_EQ(parse.vaults.size(), 2u);
  EXPECT_EQ(parse.vaults[0].sourceId, "Work");
  EXPECT_EQ(parse.vaults[0].name, "Work");
  EXPECT_EQ(parse.vaults[1].sourceId, "__root__");
  EXPECT_EQ(parse.vaults[1].name, "Bitwarden Import");

  const ImportItem& note = onlyItemOf(parse.vaults[0]);
  EXPECT_EQ(note.category, "secure-note");
  EXPECT_EQ(note.plain.templateId, "secure-note");
  EXPECT_EQ(note.sourceCategory, "note");
  EXPECT_TRUE(note.plain.favorite);
  EXPECT_EQ(note.plain.overview.title, "Door codes");
  EXPECT_EQ(sectionValue(note.plain, "note"), "front: 1234\nback: 5678");
  // A secure note keeps its notes in the template's note field, so no custom field is made for
  // them.
  EXPECT_TRUE(note.plain.customFields.empty());
  EXPECT_EQ(note.sourceVaultId, "Work");

  const ImportItem& login = onlyItemOf(parse.vaults[1]);
  EXPECT_EQ(login.category, "login");
  EXPECT_FALSE(login.plain.favorite);
  EXPECT_EQ(sectionValue(login.plain, "username"), "alice");
  EXPECT_EQ(sectionValue(login.plain, "password"), "s3cret");
  EXPECT_EQ(sectionValue(login.plain, "website"), "https://Mail.Example.com:8443/inbox");
  EXPECT_EQ(sectionValue(login.plain, "otp"), "JBSWY3DPEHPK3PXP");
  // The login template has no notes field, so the login's notes survive as a multiline custom
  // field labelled Note.
  EXPECT_EQ(login.plain.customFields, (Customs{{"Note", "multiline", "remember the dog"}}));
  EXPECT_EQ(login.plain.overview.subtitle, "alice");
  // The key joins title, username and host. The website's scheme and path drop out, the
  // non-default port stays, and the parts are lower-cased, which is why "mail" and "ALICE" match.
  EXPECT_EQ(login.dedupeKey, makeDedupeKey("mail", "ALICE", "mail.example.com:8443"));

  EXPECT_EQ(parse.summary.totalItems, 2u);
  EXPECT_EQ(parse.summary.categoryCounts,
            (std::vector<std::pair<std::string, std::size_t>>{{"secure-note", 1}, {"login", 1}}));
  EXPECT_EQ(parse.summary.vaults[1].itemCount, 1u);
  EXPECT_TRUE(parse.warnings.empty());
}

TEST(BitwardenCsv, FieldsCellGivesOneCustomFieldPerLine) {
  const auto parse = parseImport("bitwarden-csv", fixture("bitwarden_fields_cell.csv"));
  const ImportItem& item = onlyItemOf(parse.vaults.at(0));
  // Kinds come from substring tests: "sec-uri-ty" reads as an address.
  EXPECT_EQ(item.plain.customFields, (Customs{{"Security question", "url", "first pet"},
                                              {"Field", "text", "loose line without colon"},
                                              {"Recovery PIN", "concealed", "9876"}}));
  // No scheme: the host still counts for duplicates.
  EXPECT_EQ(item.dedupeKey, makeDedupeKey("Bank", "bob", "bank.example"));
}

TEST(BitwardenCsv, TypesColumnsAndFlags) {
  // The type cell is matched without regard to case, so CARD gives credit-card with sourceCategory
  // "card". Both YES and true mark a favourite. An unknown type such as weird falls back to login
  // but keeps its own sourceCategory.
  const std::string csv =
      "name,type,favorite,login_username,custom_pin-code,fields\n"
      "Card,CARD,YES,holder,1234,\n"
      " ,identity,true,,,\n"
      "Odd,weird,no,,,\n";
  const auto parse = parseImport("bitwarden-csv", csv);
  const auto& items = parse.vaults.at(0).items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].category, "credit-card");
  EXPECT_EQ(items[0].sourceCategory, "card");
  EXPECT_TRUE(items[0].plain.favorite);
  // A card has no username: it becomes a custom field; other columns are humanised.
  EXPECT_EQ(items[0].plain.customFields,
            (Customs{{"Username", "text", "holder"}, {"Custom pin code", "concealed", "1234"}}));
  EXPECT_EQ(items[1].category, "identity");
  // A name of only spaces counts as missing and gives the title "Untitled".
  EXPECT_EQ(items[1].plain.overview.title, "Untitled");
  EXPECT_EQ(items[2].category, "login");
  EXPECT_EQ(items[2].sourceCategory, "weird");
  EXPECT_FALSE(items[2].plain.favorite);
  // Without a "type" column every row is a login.
  EXPECT_EQ(parseImport("bitwarden-csv", "name\nx\n").vaults.at(0).items.at(0).category, "login");
}

// The fixture's secure-note row carries the sn URL, so the note's dedupe key has "sn" as its host
// and an empty username.
TEST(LastPassCsv, SnUrlMakesASecureNote) {
  const auto parse = parseImport("lastpass-csv", fixture("lastpass_secure_note.csv"));
  ASSERT_EQ(parse.vaults.size(), 2u);
  EXPECT_EQ(parse.vaults[0].sourceId, "Personal");
  EXPECT_EQ(parse.vaults[1].name, "LastPass Import");

  const ImportItem& note = onlyItemOf(parse.vaults[0]);
  EXPECT_EQ(note.category, "secure-note");
  EXPECT_EQ(note.sourceCategory, "note");
  EXPECT_EQ(sectionValue(note.plain, "note"), "Wifi password is hunter2");
  EXPECT_TRUE(note.plain.customFields.empty());  // no Website field
  EXPECT_TRUE(note.plain.favorite);
  EXPECT_EQ(note.dedupeKey, makeDedupeKey("Home wifi", "", "sn"));

  const ImportItem& login = onlyItemOf(parse.vaults[1]);
  EXPECT_EQ(login.category, "login");
  EXPECT_EQ(sectionValue(login.plain, "website"), "https://shop.example.com/login");
  // LastPass notes on a login become a multiline custom field labelled Notes, since the login
  // template has no notes field.
  EXPECT_EQ(login.plain.customFields, (Customs{{"Notes", "multiline", "order notes"}}));
  EXPECT_EQ(login.dedupeKey, makeDedupeKey("Shop", "carol", "shop.example.com"));
}

// The Title and Link headers fill the title and website. Secret has no template role, yet its kind
// is guessed as concealed.
TEST(GenericCsv, MapsTitleAndLinkKeepsSecretConcealed) {
  const auto parse = parseImport("generic-csv", fixture("generic_title_link_secret.csv"));
  EXPECT_TRUE(parse.warnings.empty());
  ASSERT_EQ(parse.vaults.size(), 1u);
  EXPECT_EQ(parse.vaults[0].name, "CSV Import");
  const ImportItem& item = onlyItemOf(parse.vaults[0]);
  EXPECT_EQ(item.category, "login");
  EXPECT_EQ(item.plain.overview.title, "Router");
  EXPECT_EQ(sectionValue(item.plain, "website"), "http://192.168.0.1");
  EXPECT_EQ(item.plain.customFields, (Customs{{"Secret", "concealed", "admin-pass"}}));
}

// With no header mapped to any role, each row becomes a secure note titled Untitled. Every column
// is kept as a text custom field with a humanised label, and one warning covers the whole parse.
TEST(GenericCsv, UnmappedHeadersWarnAndKeepEveryColumn) {
  const auto parse = parseImport("generic-csv", fixture("generic_unmapped_headers.csv"));
  ASSERT_EQ(parse.warnings.size(), 1u);
  EXPECT_EQ(parse.warnings[0],
            "No recognizable columns (expected some of: name, url, username, password, notes). "
            "All columns were preserved as custom fields.");
  const ImportItem& item = onlyItemOf(parse.vaults.at(0));
  EXPECT_EQ(item.category, "secure-note");
  EXPECT_EQ(item.sourceCategory, "note");
  EXPECT_EQ(item.plain.overview.title, "Untitled");
  EXPECT_EQ(item.plain.customFields, (Customs{{"Foo", "text", "1"},
                                              {"Bar Baz", "text", "two"},
                                              {"Account number", "text", "12345"}}));
}

TEST(GenericCsv, FirstNonEmptyColumnOfARoleWinsOthersAreDropped) {
  // Email and User both map to username. Email is empty in this row, so User supplies the value.
  // The otpauth cell is reduced to its secret, with whitespace removed and upper-cased.
  const auto parse = parseImport(
      "generic-csv",
      "Email,User,Pwd,OTP,Comments,Extra\n,bob,pw, otpauth://totp/x?secret=ab cd ,hi,keep\n");
  const ImportItem& item = onlyItemOf(parse.vaults.at(0));
  EXPECT_EQ(item.plain.overview.title, "bob");  // no name or url: the username
  EXPECT_EQ(sectionValue(item.plain, "username"), "bob");
  EXPECT_EQ(sectionValue(item.plain, "otp"), "ABCD");
  // Comments fills the notes role, which a login keeps as a Notes custom field. The unmapped Extra
  // column stays as a text field.
  EXPECT_EQ(item.plain.customFields,
            (Customs{{"Notes", "multiline", "hi"}, {"Extra", "text", "keep"}}));
  // A note-only row keeps its notes in the template.
  const auto note = parseImport("generic-csv", "name,notes\nN,text\n");
  EXPECT_EQ(sectionValue(note.vaults.at(0).items.at(0).plain, "note"), "text");
}

TEST(ParseImport, DispatchesAndRejects) {
  // Empty input yields no vaults at all, not one empty vault.
  EXPECT_TRUE(parseImport("generic-csv", "").vaults.empty());
  // Bytes for a CSV source are read as UTF-8 (BOM and broken sequences as TextDecoder does).
  const Bytes bytes = bytesOf("\xEF\xBB\xBFname,url\nCaf\xC3\xA9 \xFF,x\n");
  // The BOM is dropped, and the lone invalid byte becomes the three UTF-8 bytes of the replacement
  // character.
  EXPECT_EQ(parseImport("generic-csv", bytes).vaults.at(0).items.at(0).plain.overview.title,
            "Caf\xC3\xA9 \xEF\xBF\xBD");
  try {
    // 1pux needs raw bytes, so a std::string argument is refused even when it begins like a ZIP
    // archive.
    parseImport("1pux", std::string("PK"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "1PUX import expects raw file bytes, not text.");
  }
  try {
    // Any source name outside the known set throws, with the name in the message.
    parseImport("keepass-xml", std::string("x"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Unknown import source: keepass-xml");
  }
}
