/*
 * Checks the item template catalogue and the helpers built on it. The tests fix the order and
 * shape of every template, sample single field definitions and require errors for unknown template
 * ids. They then cover new items from a template, overview derivation, monograms and search, each
 * through small tables of inputs and expected results. setValue fills template fields by key
 * before an overview is derived or a search runs.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/error.h"
#include "vault/templates.h"

namespace brevane::vault {
namespace {

// itemTemplates() returns templates in the order they are offered, so adding or reordering a
// template must update this list.
TEST(VaultTemplates, TwentyTwoCategoriesInOfferedOrder) {
  std::vector<std::string_view> ids;
  for (const auto& t : itemTemplates()) ids.push_back(t.id);
  const std::vector<std::string_view> expected = {
      "login",           "password",       "secure-note",
      "credit-card",     "identity",       "api-credential",
      "ssh-key",         "document",       "bank-account",
      "crypto-wallet",   "database",       "driver-license",
      "email",           "medical-record", "membership",
      "outdoor-license", "passport",       "rewards",
      "server",          "national-id",    "software-license",
      "wireless-router"};
  EXPECT_EQ(ids, expected);
}

// Expected shape of one template; an empty subtitle or firstUrl means the template has no such
// field.
struct TemplateSummary {
  std::string_view id;
  std::string_view name;
  std::vector<std::string_view> sections;
  std::string_view subtitle;  // "" for none
  std::string_view firstUrl;  // "" for none
  std::size_t fieldCount;
};

TEST(VaultTemplates, SummaryTable) {
  const std::vector<TemplateSummary> table = {
      {"login", "Login", {"Main"}, "username", "website", 4},
      {"password", "Password", {"Main"}, "", "", 1},
      {"secure-note", "Secure Note", {"Main"}, "", "", 1},
      {"credit-card",
       "Credit Card",
       {"Main", "Details", "Contact Information"},
       "cardholder",
       "",
       9},
      {"identity",
       "Identity",
       {"Identification", "Address", "Contact Information"},
       "firstName",
       "",
       14},
      {"api-credential", "API Credential", {"Main", "Details"}, "username", "hostname", 7},
      {"ssh-key", "SSH Key", {"Main", "Details"}, "fingerprint", "", 5},
      {"document", "Document", {"Main", "Details"}, "fileName", "", 2},
      {"bank-account", "Bank Account", {"Main", "Details"}, "bankName", "", 9},
      {"crypto-wallet", "Crypto Wallet", {"Main", "Details"}, "walletName", "", 6},
      {"database", "Database", {"Main", "Details"}, "server", "", 9},
      {"driver-license", "Driver License", {"Main", "Details"}, "fullName", "", 10},
      {"email",
       "Email Account",
       {"Main", "Server (SMTP)", "Server (IMAP)"},
       "emailAddress",
       "",
       13},
      {"medical-record", "Medical Record", {"Main", "Details", "Medication"}, "name", "", 9},
      {"membership", "Membership", {"Main", "Details"}, "organisation", "website", 8},
      {"outdoor-license", "Outdoor License", {"Main", "Details"}, "fullName", "", 7},
      {"passport", "Passport", {"Main", "Details"}, "fullName", "", 11},
      {"rewards",
       "Rewards Program",
       {"Main", "Details", "More Information"},
       "company",
       "website",
       8},
      {"server", "Server", {"Main", "Admin Console", "Hosting Provider"}, "url", "url", 9},
      {"national-id", "National ID", {"Main"}, "name", "", 2},
      {"software-license",
       "Software License",
       {"Main", "Customer", "Publisher"},
       "application",
       "publisherWebsite",
       11},
      {"wireless-router",
       "Wireless Router",
       {"Main", "Wireless Network"},
       "baseStationName",
       "",
       8},
  };
  for (const auto& row : table) {
    // SCOPED_TRACE tags every failure below with the template id.
    SCOPED_TRACE(std::string(row.id));
    const ItemTemplate& t = getTemplate(row.id);
    EXPECT_EQ(t.name, row.name);
    EXPECT_EQ(t.sections, row.sections);
    EXPECT_EQ(t.fields.size(), row.fieldCount);
    // subtitleField and firstUrlField return null when absent, which maps to an empty key here;
    // for server, the single url field is both.
    EXPECT_EQ(t.subtitleField() ? t.subtitleField()->key : "", row.subtitle);
    EXPECT_EQ(t.firstUrlField() ? t.firstUrlField()->key : "", row.firstUrl);

    // Sections are the distinct field sections in first-appearance order; keys are unique;
    // every kind is one of the ten; at most one subtitle source.
    std::vector<std::string_view> seen;
    std::set<std::string_view> keys;
    int subtitles = 0;
    for (const auto& f : t.fields) {
      if (std::find(seen.begin(), seen.end(), f.section) == seen.end()) seen.push_back(f.section);
      // insert returns false for a key already seen, and the failure names that key.
      EXPECT_TRUE(keys.insert(f.key).second) << f.key;
      EXPECT_NE(std::find(fieldKinds().begin(), fieldKinds().end(), f.kind), fieldKinds().end());
      // subtitleSource adds 0 or 1, so the sum counts the template's subtitle sources.
      subtitles += f.subtitleSource;
    }
    // For example, credit-card fields must first appear in Main, then Details, then Contact
    // Information, matching its sections list.
    EXPECT_EQ(seen, t.sections);
    EXPECT_LE(subtitles, 1);
  }
}

TEST(VaultTemplates, SampledFieldRows) {
  struct Row {
    std::string_view tmpl, key, label, kind, section;
  };
  const std::vector<Row> rows = {
      {"login", "otp", "One-Time Password", "totp", "Main"},
      {"credit-card", "cvv", "Verification Number", "concealed", "Main"},
      {"credit-card", "phone", "Phone (Local)", "text", "Contact Information"},
      {"identity", "zip", "ZIP / Postal Code", "text", "Address"},
      {"identity", "street", "Street", "address", "Address"},
      {"bank-account", "accountType", "Type", "text", "Main"},
      {"bank-account", "swift", "SWIFT / BIC", "text", "Main"},
      {"database", "options", "Connection Options", "text", "Details"},
      {"email", "smtpPort", "Port", "number", "Server (SMTP)"},
      {"email", "imapSecurity", "Security", "text", "Server (IMAP)"},
      {"medical-record", "name", "Full Name", "text", "Main"},
      {"membership", "memberSince", "Member Since", "month-year", "Details"},
      {"outdoor-license", "approvedWildlife", "Approved Wildlife/Game", "text", "Details"},
      {"rewards", "membershipNumber", "Membership No.", "text", "Main"},
      {"server", "adminPassword", "Console Password", "concealed", "Admin Console"},
      {"national-id", "number", "Number", "concealed", "Main"},
      {"software-license", "publisherWebsite", "Website", "url", "Publisher"},
      {"wireless-router", "networkName", "Network Name (SSID)", "text", "Wireless Network"},
      {"wireless-router", "airportId", "AirPort ID", "text", "Main"},
      {"ssh-key", "publicKey", "Public Key", "multiline", "Main"},
  };
  for (const auto& r : rows) {
    // field returns null for an unknown key; ASSERT stops the test there, because f is
    // dereferenced next.
    const FieldTemplate* f = getTemplate(r.tmpl).field(r.key);
    ASSERT_NE(f, nullptr) << r.tmpl << "." << r.key;
    EXPECT_EQ(f->label, r.label);
    EXPECT_EQ(f->kind, r.kind);
    EXPECT_EQ(f->section, r.section);
  }
}

TEST(VaultTemplates, UnknownTemplateIdFails) {
  try {
    getTemplate("car");
    FAIL();
  } catch (const Error& e) {
    // The exact message includes the unknown id.
    EXPECT_STREQ(e.what(), "Unknown template id: car");
  }
  // An item that names an unknown template makes each helper that looks up its template throw too.
  PlainItem item;
  item.templateId = "nope";
  EXPECT_THROW(deriveOverview(item), Error);
  EXPECT_THROW(matchesSearch(item, "x"), Error);
  EXPECT_THROW(newItemFromTemplate("nope"), Error);
}

TEST(VaultTemplates, NewLoginItem) {
  const PlainItem item = newItemFromTemplate("login");
  EXPECT_EQ(item.templateId, "login");
  ASSERT_EQ(item.sections.size(), 1u);
  EXPECT_EQ(item.sections[0].title, "Main");
  std::vector<std::string> keys;
  for (const auto& f : item.sections[0].fields) {
    keys.push_back(f.key);
    // Every template field starts with an empty value.
    EXPECT_EQ(f.value, "");
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"username", "password", "otp", "website"}));
  // With no title given, the stored overview title is empty and the monogram falls back to "?".
  EXPECT_EQ(item.overview.title, "");
  EXPECT_EQ(item.overview.monogram, "?");
  EXPECT_TRUE(item.customFields.empty());
  EXPECT_TRUE(item.tags.empty());
  EXPECT_FALSE(item.favorite);

  // A given title becomes the overview title, and its monogram takes the first letter of each of
  // the first two words, upper-cased.
  const PlainItem titled = newItemFromTemplate("identity", {"online banking"});
  EXPECT_EQ(titled.overview.title, "online banking");
  EXPECT_EQ(titled.overview.monogram, "OB");
  ASSERT_EQ(titled.sections.size(), 3u);
  EXPECT_EQ(titled.sections[1].title, "Address");
  // identity's Address section holds five fields.
  EXPECT_EQ(titled.sections[1].fields.size(), 5u);
}

// Sets the value of every template field with this key in any section; custom fields are
// untouched, and a missing key changes nothing.
void setValue(PlainItem& item, std::string_view key, std::string value) {
  for (auto& s : item.sections) {
    for (auto& f : s.fields) {
      if (f.key == key) f.value = std::move(value);
    }
  }
}

TEST(VaultTemplates, OverviewRules) {
  PlainItem login = newItemFromTemplate("login");
  setValue(login, "username", "alice");
  ItemOverview o = deriveOverview(login);
  // deriveOverview gives "Login", the template name, for an item whose stored title is empty. A
  // single word yields its first two letters, "LO".
  EXPECT_EQ(o.title, "Login");
  // username is login's subtitle source.
  EXPECT_EQ(o.subtitle, "alice");
  EXPECT_EQ(o.url, std::nullopt);
  EXPECT_EQ(o.monogram, "LO");

  setValue(login, "website", "example.com");
  // The derived overview is stored back, so the emptied case below shows that the url is dropped
  // rather than kept from the previous overview.
  login.overview = deriveOverview(login);
  EXPECT_EQ(login.overview.url, "example.com");
  setValue(login, "website", "");
  EXPECT_EQ(deriveOverview(login).url, std::nullopt);  // emptied url field drops the url

  PlainItem server = newItemFromTemplate("server", {"box"});
  setValue(server, "url", "https://box.example");
  o = deriveOverview(server);
  // server's url field is both the subtitle source and the first url field.
  EXPECT_EQ(o.subtitle, "https://box.example");
  EXPECT_EQ(o.url, "https://box.example");
  EXPECT_EQ(o.title, "box");

  PlainItem note = newItemFromTemplate("secure-note", {"n"});
  note.overview.url = "kept.example";
  EXPECT_EQ(deriveOverview(note).url, "kept.example");  // no url field: previous url stays
  EXPECT_EQ(deriveOverview(note).subtitle, std::nullopt);

  // Custom fields never feed the overview.
  PlainItem custom = newItemFromTemplate("login");
  // A custom field that shares the key username is still ignored.
  custom.customFields.push_back({"username", "text", "bob"});
  EXPECT_EQ(deriveOverview(custom).subtitle, std::nullopt);

  // Member order: title, subtitle, url, monogram.
  EXPECT_EQ(jsonStringify(overviewToJson(deriveOverview(server))),
            R"({"title":"box","subtitle":"https://box.example","url":"https://box.example",)"
            R"("monogram":"BO"})");
}

// From the plain rows: surrounding whitespace is trimmed and blank input gives "?". Tabs and
// newlines split words, only the first two words count, and a single word gives its first two
// characters.
TEST(VaultTemplates, MonogramTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"online banking", "OB"},
      {"a", "A"},
      {"   ", "?"},
      {"", "?"},
      {"  github  ", "GI"},
      {"x\t\n y z", "XY"},
      {"\xC2\xA0"
       "bank\xE3\x80\x80"
       "note",
       "BN"},  // NBSP trimmed, ideographic space splits
      {"stra\xC3\x9F"
       "e",
       "ST"},
      {"\xC3\x9F", "SS"},  // ß upper-cases to SS like JavaScript
      {"\xF0\x9F\x98\x80"
       "x",
       "\xF0\x9F\x98\x80X"},  // emoji is one character, never half
      {"\xF0\x9F\x98\x80 \xF0\x9F\x98\x81", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T"},
  };
  // Printing the input on failure identifies the row.
  for (const auto& [in, out] : cases) EXPECT_EQ(deriveMonogram(in), out) << in;
}

TEST(VaultTemplates, SearchRules) {
  PlainItem login = newItemFromTemplate("login", {"Bank"});
  setValue(login, "username", "alice");
  setValue(login, "password", "Hunter2Secret");
  login.customFields.push_back({"recovery word", "text", "violet"});
  login.customFields.push_back({"PinLabel", "concealed", "4321"});
  login.tags = {"Finance"};
  login.overview = deriveOverview(login);

  // By default the query is trimmed and matched regardless of case against the title, field
  // values, custom labels and values, and tags. An empty or blank query matches everything.
  EXPECT_TRUE(matchesSearch(login, ""));
  EXPECT_TRUE(matchesSearch(login, "   "));
  EXPECT_TRUE(matchesSearch(login, "  BANK "));
  EXPECT_TRUE(matchesSearch(login, "ALI"));
  EXPECT_TRUE(matchesSearch(login, "RECOVERY"));  // custom label, capitals
  EXPECT_TRUE(matchesSearch(login, "finance"));
  EXPECT_TRUE(matchesSearch(login, "hunter2"));
  EXPECT_TRUE(matchesSearch(login, "4321"));
  EXPECT_TRUE(matchesSearch(login, "pinlabel"));
  EXPECT_FALSE(matchesSearch(login, "zebra"));

  // With concealed values excluded, the password value and the whole concealed custom field, its
  // label included, stop matching, while a text custom field still matches.
  const SearchOptions noSecrets{false};
  EXPECT_FALSE(matchesSearch(login, "hunter2", noSecrets));
  EXPECT_FALSE(matchesSearch(login, "4321", noSecrets));
  EXPECT_FALSE(matchesSearch(login, "pinlabel", noSecrets));
  EXPECT_TRUE(matchesSearch(login, "violet", noSecrets));

  // Full Unicode lower-casing: "É" finds "é", "İ" lower-cases to "i̇".
  PlainItem note = newItemFromTemplate("secure-note", {"caf\xC3\xA9"});
  EXPECT_TRUE(matchesSearch(note, "CAF\xC3\x89"));
  PlainItem turkish = newItemFromTemplate("secure-note", {"i\xCC\x87stanbul"});
  EXPECT_TRUE(matchesSearch(turkish, "\xC4\xB0STANBUL"));
}

}  // namespace
}  // namespace brevane::vault
