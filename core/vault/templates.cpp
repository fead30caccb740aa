/*
 * Holds the fixed catalog of item templates and the helpers built on it: creating a blank item
 * from a template, deriving an item's overview and monogram, and matching an item against a search
 * query. Templates are found by id with a linear scan, and getTemplate throws for an unknown id.
 * As a result, newItemFromTemplate, deriveOverview and matchesSearch all fail for an item whose
 * templateId is not in the catalog. Each field template names its section. A new item gets one
 * section per listed section name, holding that section's fields with empty values, and
 * deriveOverview later reads those values back by key to fill the subtitle and url.
 */
#include "vault/templates.h"

#include <unordered_map>

#include "common/error.h"
#include "text/unicode.h"

namespace brevane::vault {

// Returns the first field with this key, or null when the template declares none. In the catalog,
// keys are unique within each template, so the first match is the only one.
const FieldTemplate* ItemTemplate::field(std::string_view key) const {
  for (const auto& f : fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

// Returns the first field flagged as subtitle source, or null. In the catalog every template flags
// exactly one field, such as username for login, except password and secure-note, which flag none,
// so their overviews have no subtitle.
const FieldTemplate* ItemTemplate::subtitleField() const {
  for (const auto& f : fields) {
    if (f.subtitleSource) return &f;
  }
  return nullptr;
}

// Returns the first field of kind url, such as website for login, hostname for api-credential or
// url for server. Templates without one, such as password or credit-card, get null.
const FieldTemplate* ItemTemplate::firstUrlField() const {
  for (const auto& f : fields) {
    if (f.kind == "url") return &f;
  }
  return nullptr;
}

// The views refer to string literals, so they stay valid for the life of the program. Every kind
// used in the template catalog is one of these ten.
const std::vector<std::string_view>& fieldKinds() {
  static const std::vector<std::string_view> kinds = {"text",      "concealed",  "totp", "url",
                                                      "multiline", "month-year", "date", "address",
                                                      "email",     "number"};
  return kinds;
}

// Built once on first call and never changed afterwards. getTemplate and the field lookups hand
// out references and pointers into it, which stay valid for the life of the program.
const std::vector<ItemTemplate>& itemTemplates() {
  // Sections are the distinct section names of the fields, in order of first appearance.
  static const std::vector<ItemTemplate> templates = {
      {"login",
       "Login",
       {"Main"},
       {{"username", "Username", "text", "Main", true},
        {"password", "Password", "concealed", "Main"},
        {"otp", "One-Time Password", "totp", "Main"},
        {"website", "Website", "url", "Main"}}},
      {"password", "Password", {"Main"}, {{"password", "Password", "concealed", "Main"}}},
      {"secure-note", "Secure Note", {"Main"}, {{"note", "Note", "multiline", "Main"}}},
      {"credit-card",
       "Credit Card",
       {"Main", "Details", "Contact Information"},
       {{"cardholder", "Cardholder Name", "text", "Main", true},
        {"type", "Type", "text", "Main"},
        {"number", "Number", "concealed", "Main"},
        {"cvv", "Verification Number", "concealed", "Main"},
        {"expiry", "Expiry Date", "month-year", "Main"},
        {"validFrom", "Valid From", "month-year", "Details"},
        {"pin", "PIN", "concealed", "Details"},
        {"issuingBank", "Issuing Bank", "text", "Details"},
        {"phone", "Phone (Local)", "text", "Contact Information"}}},
      {"identity",
       "Identity",
       {"Identification", "Address", "Contact Information"},
       {{"firstName", "First Name", "text", "Identification", true},
        {"lastName", "Last Name", "text", "Identification"},
        {"initial", "Initial", "text", "Identification"},
        {"gender", "Gender", "text", "Identification"},
        {"birthDate", "Birth Date", "date", "Identification"},
        {"occupation", "Occupation", "text", "Identification"},
        {"company", "Company", "text", "Identification"},
        {"street", "Street", "address", "Address"},
        {"city", "City", "text", "Address"},
        {"state", "State", "text", "Address"},
        {"zip", "ZIP / Postal Code", "text", "Address"},
        {"country", "Country", "text", "Address"},
        {"email", "Email", "email", "Contact Information"},
        {"phone", "Phone", "text", "Contact Information"}}},
      {"api-credential",
       "API Credential",
       {"Main", "Details"},
       {{"username", "Username", "text", "Main", true},
        {"credential", "Credential", "concealed", "Main"},
        {"type", "Type", "text", "Main"},
        {"filename", "Filename", "text", "Details"},
        {"validFrom", "Valid From", "date", "Details"},
        {"expires", "Expires", "date", "Details"},
        {"hostname", "Hostname", "url", "Details"}}},
      {"ssh-key",
       "SSH Key",
       {"Main", "Details"},
       {{"privateKey", "Private Key", "concealed", "Main"},
        {"publicKey", "Public Key", "multiline", "Main"},
        {"fingerprint", "Fingerprint", "text", "Details", true},
        {"keyType", "Key Type", "text", "Details"},
        {"passphrase", "Passphrase", "concealed", "Details"}}},
      {"document",
       "Document",
       {"Main", "Details"},
       {{"note", "Note", "multiline", "Main"}, {"fileName", "File Name", "text", "Details", true}}},
      {"bank-account",
       "Bank Account",
       {"Main", "Details"},
       {{"bankName", "Bank Name", "text", "Main", true},
        {"accountType", "Type", "text", "Main"},
        {"routingNumber", "Routing Number", "text", "Main"},
        {"accountNumber", "Account Number", "concealed", "Main"},
        {"swift", "SWIFT / BIC", "text", "Main"},
        {"iban", "IBAN", "concealed", "Main"},
        {"pin", "PIN", "concealed", "Details"},
        {"branchPhone", "Branch Phone", "text", "Details"},
        {"branchAddress", "Branch Address", "address", "Details"}}},
      {"crypto-wallet",
       "Crypto Wallet",
       {"Main", "Details"},
       {{"walletName", "Wallet Name", "text", "Main", true},
        {"address", "Public Address", "text", "Main"},
        {"privateKey", "Private Key", "concealed", "Main"},
        {"recoveryPhrase", "Recovery Phrase", "concealed", "Main"},
        {"password", "Password", "concealed", "Main"},
        {"network", "Network", "text", "Details"}}},
      {"database",
       "Database",
       {"Main", "Details"},
       {{"type", "Type", "text", "Main"},
        {"server", "Server", "text", "Main", true},
        {"port", "Port", "number", "Main"},
        {"database", "Database", "text", "Main"},
        {"username", "Username", "text", "Main"},
        {"password", "Password", "concealed", "Main"},
        {"sid", "SID", "text", "Details"},
        {"alias", "Alias", "text", "Details"},
        {"options", "Connection Options", "text", "Details"}}},
      {"driver-license",
       "Driver License",
       {"Main", "Details"},
       {{"fullName", "Full Name", "text", "Main", true},
        {"number", "Number", "text", "Main"},
        {"class", "License Class", "text", "Main"},
        {"address", "Address", "address", "Main"},
        {"birthDate", "Date of Birth", "date", "Details"},
        {"gender", "Gender", "text", "Details"},
        {"height", "Height", "text", "Details"},
        {"state", "State", "text", "Details"},
        {"country", "Country", "text", "Details"},
        {"expiryDate", "Expiry Date", "date", "Details"}}},
      {"email",
       "Email Account",
       {"Main", "Server (SMTP)", "Server (IMAP)"},
       {{"emailAddress", "Email Address", "email", "Main", true},
        {"password", "Password", "concealed", "Main"},
        {"type", "Type", "text", "Server (SMTP)"},
        {"smtpServer", "SMTP Server", "text", "Server (SMTP)"},
        {"smtpPort", "Port", "number", "Server (SMTP)"},
        {"smtpUsername", "Username", "text", "Server (SMTP)"},
        {"smtpPassword", "Password", "concealed", "Server (SMTP)"},
        {"smtpSecurity", "Security", "text", "Server (SMTP)"},
        {"imapServer", "IMAP Server", "text", "Server (IMAP)"},
        {"imapPort", "Port", "number", "Server (IMAP)"},
        {"imapUsername", "Username", "text", "Server (IMAP)"},
        {"imapPassword", "Password", "concealed", "Server (IMAP)"},
        {"imapSecurity", "Security", "text", "Server (IMAP)"}}},
      {"medical-record",
       "Medical Record",
       {"Main", "Details", "Medication"},
       {{"name", "Full Name", "text", "Main", true},
        {"date", "Date", "date", "Main"},
        {"location", "Location", "text", "Main"},
        {"healthcareProfessional", "Healthcare Professional", "text", "Main"},
        {"patientId", "Patient ID", "text", "Details"},
        {"reason", "Reason for Visit", "multiline", "Details"},
        {"medication", "Medication", "text", "Medication"},
        {"dosage", "Dosage", "text", "Medication"},
        {"notes", "Notes", "multiline", "Medication"}}},
      {"membership",
       "Membership",
       {"Main", "Details"},
       {{"organisation", "Organisation", "text", "Main", true},
        {"memberName", "Member Name", "text", "Main"},
        {"memberId", "Member ID", "text", "Main"},
        {"memberSince", "Member Since", "month-year", "Details"},
        {"expiryDate", "Expiry Date", "month-year", "Details"},
        {"phone", "Telephone", "text", "Details"},
        {"pin", "PIN", "concealed", "Details"},
        {"website", "Website", "url", "Details"}}},
      {"outdoor-license",
       "Outdoor License",
       {"Main", "Details"},
       {{"fullName", "Full Name", "text", "Main", true},
        {"validFrom", "Valid From", "date", "Main"},
        {"expires", "Expires", "date", "Main"},
        {"approvedWildlife", "Approved Wildlife/Game", "text", "Details"},
        {"maximumQuota", "Maximum Quota", "text", "Details"},
        {"state", "State", "text", "Details"},
        {"country", "Country", "text", "Details"}}},
      {"passport",
       "Passport",
       {"Main", "Details"},
       {{"fullName", "Full Name", "text", "Main", true},
        {"type", "Type", "text", "Main"},
        {"issuingCountry", "Issuing Country", "text", "Main"},
        {"number", "Number", "text", "Main"},
        {"nationality", "Nationality", "text", "Details"},
        {"sex", "Sex", "text", "Details"},
        {"birthDate", "Date of Birth", "date", "Details"},
        {"birthPlace", "Place of Birth", "text", "Details"},
        {"issuedOn", "Issued On", "date", "Details"},
        {"expiryDate", "Expiry Date", "date", "Details"},
        {"issuingAuthority", "Issuing Authority", "text", "Details"}}},
      {"rewards",
       "Rewards Program",
       {"Main", "Details", "More Information"},
       {{"company", "Company Name", "text", "Main", true},
        {"memberName", "Member Name", "text", "Main"},
        {"membershipNumber", "Membership No.", "text", "Main"},
        {"pin", "PIN", "concealed", "Details"},
        {"memberSince", "Member Since", "month-year", "Details"},
        {"customerServicePhone", "Customer Service Phone", "text", "More Information"},
        {"reservationsPhone", "Reservations Phone", "text", "More Information"},
        {"website", "Website", "url", "More Information"}}},
      {"server",
       "Server",
       {"Main", "Admin Console", "Hosting Provider"},
       {{"url", "URL", "url", "Main", true},
        {"username", "Username", "text", "Main"},
        {"password", "Password", "concealed", "Main"},
        {"adminConsoleUrl", "Admin Console URL", "url", "Admin Console"},
        {"adminUsername", "Admin Console Username", "text", "Admin Console"},
        {"adminPassword", "Console Password", "concealed", "Admin Console"},
        {"hostingProvider", "Hosting Provider", "text", "Hosting Provider"},
        {"providerWebsite", "Website", "url", "Hosting Provider"},
        {"supportPhone", "Support Phone", "text", "Hosting Provider"}}},
      {"national-id",
       "National ID",
       {"Main"},
       {{"name", "Name", "text", "Main", true}, {"number", "Number", "concealed", "Main"}}},
      {"software-license",
       "Software License",
       {"Main", "Customer", "Publisher"},
       {{"application", "Application", "text", "Main", true},
        {"version", "Version", "text", "Main"},
        {"licenseKey", "License Key", "concealed", "Main"},
        {"licensedTo", "Licensed To", "text", "Customer"},
        {"registeredEmail", "Registered Email", "email", "Customer"},
        {"company", "Company", "text", "Customer"},
        {"purchaseDate", "Purchase Date", "date", "Publisher"},
        {"orderNumber", "Order Number", "text", "Publisher"},
        {"publisher", "Publisher", "text", "Publisher"},
        {"publisherWebsite", "Website", "url", "Publisher"},
        {"supportEmail", "Support Email", "email", "Publisher"}}},
      {"wireless-router",
       "Wireless Router",
       {"Main", "Wireless Network"},
       {{"baseStationName", "Base Station Name", "text", "Main", true},
        {"baseStationPassword", "Base Station Password", "concealed", "Main"},
        {"serverIp", "Server / IP Address", "text", "Main"},
        {"airportId", "AirPort ID", "text", "Main"},
        {"networkName", "Network Name (SSID)", "text", "Wireless Network"},
        {"wirelessSecurity", "Wireless Security", "text", "Wireless Network"},
        {"wirelessPassword", "Wireless Network Password", "concealed", "Wireless Network"},
        {"attachedStoragePassword", "Attached Storage Password", "concealed", "Wireless Network"}}},
  };
  return templates;
}

// An unknown id throws Error naming the id rather than returning null. The reference returned
// points into the static catalog.
const ItemTemplate& getTemplate(std::string_view id) {
  for (const auto& t : itemTemplates()) {
    if (t.id == id) return t;
  }
  throw Error("Unknown template id: " + std::string(id));
}

// options.title is used as given, even when empty. The new item has no subtitle or url in its
// overview, and its custom fields, tags and favorite flag keep their defaults.
PlainItem newItemFromTemplate(std::string_view templateId, const NewItemOptions& options) {
  const ItemTemplate& tmpl = getTemplate(templateId);
  PlainItem item;
  item.templateId = std::string(tmpl.id);
  item.overview.title = options.title;
  item.overview.monogram = deriveMonogram(options.title);
  // Sections follow the template's order, and fields follow catalog order within each section. For
  // credit-card this gives Main (cardholder, type, number, cvv, expiry), Details (validFrom, pin,
  // issuingBank) and Contact Information (phone). A field whose section name is not listed in
  // sections would not appear in the item.
  for (std::string_view sectionName : tmpl.sections) {
    ItemSection section{std::string(sectionName), {}};
    for (const auto& f : tmpl.fields) {
      if (f.section == sectionName) section.fields.push_back({std::string(f.key), ""});
    }
    item.sections.push_back(std::move(section));
  }
  return item;
}

namespace {

// Non-empty field values by key, from all sections; a later field with the same key wins,
// as when the values are gathered into one map.
std::unordered_map<std::string_view, std::string_view> nonEmptyValues(const PlainItem& item) {
  std::unordered_map<std::string_view, std::string_view> values;
  for (const auto& section : item.sections) {
    for (const auto& f : section.fields) {
      // The map holds views into item, so it must not outlive it. Empty values are skipped, so an
      // empty later field cannot hide a filled earlier one with the same key.
      if (!f.value.empty()) values[f.key] = f.value;
    }
  }
  return values;
}

}  // namespace

// Rebuilds the overview from the content. For example, a login with an empty title and username
// "admin" gets title "Login", subtitle "admin" and monogram "LO".
ItemOverview deriveOverview(const PlainItem& item) {
  const ItemTemplate& tmpl = getTemplate(item.templateId);
  const auto values = nonEmptyValues(item);
  const auto valueOf = [&](const FieldTemplate* f) -> std::optional<std::string> {
    if (f == nullptr) return std::nullopt;
    auto it = values.find(f->key);
    if (it == values.end()) return std::nullopt;
    return std::string(it->second);
  };

  ItemOverview overview;
  overview.title = item.overview.title.empty() ? std::string(tmpl.name) : item.overview.title;
  // valueOf gives nullopt both for a template field that is absent and for one whose value is
  // empty, so the subtitle is set only from a non-empty value.
  overview.subtitle = valueOf(tmpl.subtitleField());
  const FieldTemplate* urlField = tmpl.firstUrlField();
  // A template with a url field takes the url only from that field, so clearing the field clears
  // the overview url. A template without one keeps whatever url the item's overview already had.
  overview.url = urlField != nullptr ? valueOf(urlField) : item.overview.url;
  overview.monogram = deriveMonogram(overview.title);
  return overview;
}

// Trims the text, splits it on JavaScript whitespace into words, and takes the first code point of
// each of the first two words, or the first two code points of a single word, then upper-cases
// them. Blank text gives "?". For example, " secure note " gives "SN", "Wi-Fi" gives "WI" and "x"
// gives "X".
std::string deriveMonogram(std::string_view text) {
  const std::u32string cps = text::toCodePoints(text::trim(text));
  if (cps.empty()) return "?";
  std::vector<std::u32string> words;
  std::u32string current;
  for (char32_t cp : cps) {
    // Runs of several whitespace characters produce no empty words, because current is pushed only
    // when it is non-empty.
    if (text::isJsWhitespace(cp)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(cp);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));

  std::u32string letters;
  if (words.size() >= 2) {
    // Words after the second are ignored, so "New York City" gives "NY".
    letters = {words[0][0], words[1][0]};
  } else {
    letters = words[0].substr(0, 2);
  }
  return text::toUpperCase(text::fromCodePoints(letters));
}

// Case-insensitive substring search over the title, subtitle, url, tags, section field values and
// custom field labels and values. Section titles and section field keys are not searched.
bool matchesSearch(const PlainItem& item, std::string_view query, const SearchOptions& options) {
  // The template is looked up even when includeConcealed is set, so an item with an unknown
  // templateId throws instead of returning false.
  const ItemTemplate& tmpl = getTemplate(item.templateId);
  // The query is trimmed and lower-cased once, so "  Bank " searches for "bank" and a blank query
  // matches every item. Each candidate is lower-cased again on every comparison.
  const std::string needle = text::toLowerCase(text::trim(query));
  if (needle.empty()) return true;
  const auto hit = [&](std::string_view candidate) {
    return text::toLowerCase(candidate).find(needle) != std::string::npos;
  };

  // An absent subtitle or url is searched as empty text, which cannot contain the non-empty
  // needle, so it never matches.
  if (hit(item.overview.title) || hit(item.overview.subtitle.value_or("")) ||
      hit(item.overview.url.value_or(""))) {
    return true;
  }
  for (const auto& tag : item.tags) {
    if (hit(tag)) return true;
  }
  for (const auto& section : item.sections) {
    for (const auto& f : section.fields) {
      // Concealment of section fields is decided by the template's declared kind, so a field whose
      // key the template does not declare is always searched.
      if (!options.includeConcealed) {
        const FieldTemplate* declared = tmpl.field(f.key);
        if (declared != nullptr && declared->kind == "concealed") continue;
      }
      if (hit(f.value)) return true;
    }
  }
  for (const auto& f : item.customFields) {
    // Custom fields carry their own kind. When concealed fields are excluded, both the label and
    // the value of a concealed custom field are skipped.
    if (!options.includeConcealed && f.kind == "concealed") continue;
    if (hit(f.label) || hit(f.value)) return true;
  }
  return false;
}

}  // namespace brevane::vault
