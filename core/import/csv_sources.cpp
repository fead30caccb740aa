/*
 * Turns CSV text from three kinds of source into an ImportParse. Each public parser reads the
 * table with parseCsv and maps every record to one ImportItem through a builder for that source.
 * The list then goes to assemble, which groups items by sourceVaultId and derives the summary. A
 * builder fills a CsvItem with the category, title, typed fields, favourite flag, vault id and
 * dedupe key, and finish turns it into the plain item. Known columns become keyed fields, and any
 * other non-empty column becomes a custom field labelled and typed from its column name.
 */
#include "import/csv_sources.h"

#include <array>
#include <optional>
#include <unordered_map>

#include "import/build_plain.h"
#include "import/csv.h"
#include "import/field_kind.h"
#include "import/normalize.h"
#include "text/unicode.h"

namespace brevane::import {
namespace {

// Columns bitwardenItem never copies as fields. type, name, folder and favorite set the category,
// title, vault and flag; fields is split by addBitwardenExtraFields; reprompt is dropped.
constexpr std::array<std::string_view, 6> BITWARDEN_SKIPPED_COLUMNS = {
    "folder", "favorite", "type", "name", "reprompt", "fields"};
// Columns lastPassItem reads by name. Every other non-empty column becomes a custom field.
constexpr std::array<std::string_view, 8> LASTPASS_KNOWN_COLUMNS = {
    "url", "username", "password", "totp", "extra", "name", "grouping", "fav"};

// Exact, case-sensitive comparison against each entry in turn.
template <std::size_t N>
bool isOneOf(std::string_view value, const std::array<std::string_view, N>& list) {
  for (auto entry : list) {
    if (entry == value) return true;
  }
  return false;
}

// The last member is always left unset here. In this file custom fields get a nullopt key, and
// known fields get keys such as "username" or "otp".
ImportField field(std::optional<std::string> key, std::string label, std::string value,
                  std::string kind) {
  return {std::move(key), std::move(label), std::move(value), std::move(kind), std::nullopt};
}

// A column with no meaning of its own: kept as a custom field named after the column.
ImportField columnField(const std::string& column, const std::string& value) {
  return field(std::nullopt, humanizeLabel(column), value, guessFieldKind(column));
}

// Lowercased but not trimmed, so only "1", "true" and "yes" in any case count; "y", "on" or "
// true" read as false.
bool isTruthyFlag(const std::string& cell) {
  const std::string lower = text::toLowerCase(cell);
  return lower == "1" || lower == "true" || lower == "yes";
}

// A missing column reaches here as "" through get, so it also gives UNTITLED.
std::string titleOr(std::string_view raw) {
  std::string title = text::trim(raw);
  return title.empty() ? UNTITLED : title;
}

// What a builder collects before finish. sourceVaultId starts at ROOT_SOURCE_ID, so a row with no
// folder or grouping stays in the root group that assemble builds.
struct CsvItem {
  std::string category;
  std::string sourceCategory;
  std::string title;
  std::vector<ImportField> fields;
  bool favorite = false;
  std::string sourceVaultId = ROOT_SOURCE_ID;
  std::string dedupeKey;
};

// Only category, title, fields and favourite go into the plain item. The source category, vault id
// and dedupe key stay on the ImportItem for grouping, the preview and duplicate matching.
ImportItem finish(CsvItem parsed) {
  ImportItem item;
  PlainImportInput input;
  input.category = parsed.category;
  input.title = parsed.title;
  input.fields = std::move(parsed.fields);
  input.favorite = parsed.favorite;
  item.plain = buildPlainFromImport(input);
  // Safe to move now because input took its own copy of the category above.
  item.category = std::move(parsed.category);
  item.sourceVaultId = std::move(parsed.sourceVaultId);
  item.sourceCategory = std::move(parsed.sourceCategory);
  item.dedupeKey = std::move(parsed.dedupeKey);
  return item;
}

// The summary is computed from the grouped vaults, so its counts match the items that will be run.
// Warnings default to none.
ImportParse assemble(std::string source, std::vector<ImportItem> items, const std::string& rootName,
                     std::vector<std::string> warnings = {}) {
  ImportParse parse;
  parse.source = std::move(source);
  parse.vaults = groupByVault(std::move(items), rootName);
  parse.summary = summarize(parse.source, parse.vaults);
  parse.warnings = std::move(warnings);
  return parse;
}

// The "fields" cell of a Bitwarden export: "label: value" per line.
void addBitwardenExtraFields(const std::string& cell, std::vector<ImportField>& fields) {
  // Using start <= size lets the text after the last '\n' be read as a line, even when it is
  // empty. An empty cell yields one empty line and adds nothing. For "a: 1\nb" the lines are "a:
  // 1" and then "b", after which start is 8 and the loop stops.
  std::size_t start = 0;
  while (start <= cell.size()) {
    std::size_t end = cell.find('\n', start);
    if (end == std::string::npos) end = cell.size();
    std::string_view line(cell.data() + start, end - start);
    // Accepts CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Advanced before the checks below so that continue moves on to the next line.
    start = end + 1;
    const std::size_t colon = line.find(':');
    // A line without a colon keeps its whole trimmed text under the label "Field"; blank lines are
    // skipped.
    if (colon == std::string_view::npos) {
      std::string value = text::trim(line);
      if (value.empty()) continue;
      fields.push_back(field(std::nullopt, "Field", std::move(value), guessFieldKind("Field")));
    } else {
      std::string label = text::trim(line.substr(0, colon));
      if (label.empty()) label = "Field";
      std::string kind = guessFieldKind(label);
      fields.push_back(field(std::nullopt, std::move(label), text::trim(line.substr(colon + 1)),
                             std::move(kind)));
    }
  }
}

// With no type column the row is a login. An unrecognised type is also a login, but its lowercased
// text is kept as sourceCategory. The cell is not trimmed, so " card" stays a login.
ImportItem bitwardenItem(const CsvRecord& record) {
  CsvItem item;
  const std::string* typeCell = record.find("type");
  const std::string type = typeCell ? text::toLowerCase(*typeCell) : "login";
  item.category = type == "note"       ? "secure-note"
                  : type == "card"     ? "credit-card"
                  : type == "identity" ? "identity"
                                       : "login";
  item.sourceCategory = type;
  item.title = titleOr(record.get("name"));
  // Only a secure note gives its notes column the "note" key; on other categories the notes are an
  // unkeyed "Note" field.
  const bool isNote = item.category == "secure-note";

  // Entries come in column order, so the fields follow the file's column order. Empty cells add
  // nothing.
  for (const auto& [column, cell] : record.entries()) {
    if (cell.empty() || isOneOf(column, BITWARDEN_SKIPPED_COLUMNS)) continue;
    if (column == "login_username") {
      item.fields.push_back(field("username", "Username", cell, "text"));
    } else if (column == "login_password") {
      item.fields.push_back(field("password", "Password", cell, "concealed"));
    } else if (column == "login_uri") {
      item.fields.push_back(field("website", "Website", cell, "url"));
    } else if (column == "login_totp") {
      item.fields.push_back(field("otp", "One-Time Password", normalizeTotpSecret(cell), "totp"));
    } else if (column == "notes") {
      item.fields.push_back(field(isNote ? std::optional<std::string>("note") : std::nullopt,
                                  "Note", cell, "multiline"));
    } else {
      item.fields.push_back(columnField(column, cell));
    }
  }
  // Extra fields come after all column fields; the fields column itself is in the skipped list, so
  // it is read only here.
  addBitwardenExtraFields(record.get("fields"), item.fields);

  // A blank folder keeps the root vault id.
  const std::string folder = text::trim(record.get("folder"));
  if (!folder.empty()) item.sourceVaultId = folder;
  item.favorite = isTruthyFlag(record.get("favorite"));
  // Built from the title, the raw username cell and the host of the URI, the same inputs
  // detectDuplicates uses for existing items.
  item.dedupeKey =
      makeDedupeKey(item.title, record.get("login_username"), originHost(record.get("login_uri")));
  return finish(std::move(item));
}

// The URL value that marks a LastPass row as a secure note, matched case-insensitively after the
// caller has trimmed it.
bool isLastPassNoteUrl(const std::string& url) {
  const std::string lower = text::toLowerCase(url);
  return lower == "http://sn" || lower == "https://sn";
}

ImportItem lastPassItem(const CsvRecord& record) {
  CsvItem item;
  const std::string url = text::trim(record.get("url"));
  const bool isNote = isLastPassNoteUrl(url);
  item.category = isNote ? "secure-note" : "login";
  item.sourceCategory = isNote ? "note" : "login";
  item.title = titleOr(record.get("name"));

  // Gives a field its key only when the condition holds; otherwise it becomes an unkeyed custom
  // field.
  const auto keyIf = [](bool condition, const char* key) {
    return condition ? std::optional<std::string>(key) : std::nullopt;
  };
  // The URL of a note is only the marker, so it is not kept. Fields come in a fixed order,
  // website, username, password, OTP and notes, and only then the unknown columns in file order.
  if (!isNote && !url.empty()) item.fields.push_back(field("website", "Website", url, "url"));
  if (auto v = record.get("username"); !v.empty())
    item.fields.push_back(field("username", "Username", v, "text"));
  if (auto v = record.get("password"); !v.empty())
    item.fields.push_back(field("password", "Password", v, "concealed"));
  // The OTP gets the "otp" key only on logins.
  if (auto v = record.get("totp"); !v.empty())
    item.fields.push_back(
        field(keyIf(!isNote, "otp"), "One-Time Password", normalizeTotpSecret(v), "totp"));
  // Extra text is the note body of a secure note and an unkeyed "Notes" field on a login.
  if (auto v = record.get("extra"); !v.empty())
    item.fields.push_back(field(keyIf(isNote, "note"), "Notes", v, "multiline"));
  for (const auto& [column, cell] : record.entries()) {
    if (!cell.empty() && !isOneOf(column, LASTPASS_KNOWN_COLUMNS))
      item.fields.push_back(columnField(column, cell));
  }

  const std::string grouping = text::trim(record.get("grouping"));
  if (!grouping.empty()) item.sourceVaultId = grouping;
  item.favorite = isTruthyFlag(record.get("fav"));
  item.dedupeKey = makeDedupeKey(item.title, record.get("username"), originHost(url));
  return finish(std::move(item));
}

// The meaning a generic CSV header is given; None means the column is kept as a custom field.
enum class Role { None, Name, Url, Username, Password, Notes, Totp };

// Exact match after trimming and lowercasing, so "E-mail" or "user name" map to None. "email" and
// "login" count as the username.
Role roleOf(const std::string& header) {
  const std::string h = text::toLowerCase(text::trim(header));
  if (h == "name" || h == "title") return Role::Name;
  if (h == "url" || h == "website" || h == "link" || h == "uri") return Role::Url;
  if (h == "username" || h == "user" || h == "login" || h == "email") return Role::Username;
  if (h == "password" || h == "pass" || h == "pwd") return Role::Password;
  if (h == "notes" || h == "note" || h == "comment" || h == "comments") return Role::Notes;
  if (h == "totp" || h == "otp" || h == "otpauth") return Role::Totp;
  return Role::None;
}

// inOrder keeps the header order used to pick a value for each role. byName lets a record key be
// looked up without running roleOf again.
struct HeaderRoles {
  std::vector<std::pair<std::string, Role>> inOrder;
  std::unordered_map<std::string, Role> byName;
};

ImportItem genericItem(const CsvRecord& record, const HeaderRoles& roles) {
  // Returns the first non-empty cell among the headers with that role, in header order. With
  // headers "login,email" and an empty login cell, the email cell is used.
  const auto valueOf = [&](Role role) {
    for (const auto& [header, headerRole] : roles.inOrder) {
      if (headerRole != role) continue;
      if (const std::string* cell = record.find(header); cell && !cell->empty()) return *cell;
    }
    return std::string();
  };
  const std::string name = valueOf(Role::Name), url = valueOf(Role::Url),
                    username = valueOf(Role::Username), password = valueOf(Role::Password),
                    notes = valueOf(Role::Notes), totp = valueOf(Role::Totp);

  CsvItem item;
  // Any login-like value makes a login. A row with only a name and notes becomes a secure note.
  const bool isLogin = !url.empty() || !username.empty() || !password.empty() || !totp.empty();
  item.category = isLogin ? "login" : "secure-note";
  item.sourceCategory = isLogin ? "login" : "note";
  item.title = UNTITLED;
  // The title falls back from name to URL to username, each trimmed, and is UNTITLED when all are
  // blank. The field values themselves are kept untrimmed.
  for (const auto& candidate : {name, url, username}) {
    if (std::string t = text::trim(candidate); !t.empty()) {
      item.title = std::move(t);
      break;
    }
  }

  if (!url.empty()) item.fields.push_back(field("website", "Website", url, "url"));
  if (!username.empty()) item.fields.push_back(field("username", "Username", username, "text"));
  if (!password.empty())
    item.fields.push_back(field("password", "Password", password, "concealed"));
  if (!totp.empty())
    item.fields.push_back(field(isLogin ? std::optional<std::string>("otp") : std::nullopt,
                                "One-Time Password", normalizeTotpSecret(totp), "totp"));
  if (!notes.empty())
    item.fields.push_back(field(isLogin ? std::nullopt : std::optional<std::string>("note"),
                                "Notes", notes, "multiline"));
  // Only columns with role None become custom fields, so a second non-empty column of an already
  // mapped role is not kept.
  for (const auto& [column, cell] : record.entries()) {
    const auto known = roles.byName.find(column);
    // Extra cells keyed "column_{n}" are not headers, so they are looked up with roleOf and end up
    // as None.
    const Role role = known != roles.byName.end() ? known->second : roleOf(column);
    if (!cell.empty() && role == Role::None) item.fields.push_back(columnField(column, cell));
  }
  // No sourceVaultId is set, so every generic item stays in the root group.
  item.dedupeKey = makeDedupeKey(item.title, username, originHost(url));
  return finish(std::move(item));
}

}  // namespace

ImportParse parseBitwardenCsv(std::string_view text) {
  const CsvTable table = parseCsv(text);
  std::vector<ImportItem> items;
  // One item per record; rows with nothing usable still produce an UNTITLED item.
  for (const auto& record : table.records) items.push_back(bitwardenItem(record));
  return assemble("bitwarden-csv", std::move(items), "Bitwarden Import");
}

ImportParse parseLastPassCsv(std::string_view text) {
  const CsvTable table = parseCsv(text);
  std::vector<ImportItem> items;
  for (const auto& record : table.records) items.push_back(lastPassItem(record));
  return assemble("lastpass-csv", std::move(items), "LastPass Import");
}

ImportParse parseGenericCsv(std::string_view text) {
  const CsvTable table = parseCsv(text);
  std::vector<std::string> warnings;
  HeaderRoles roles;
  bool anyMapped = false;
  // Roles are computed once from the headers and shared by every record.
  for (const auto& header : table.headers) {
    const Role role = roleOf(header);
    roles.inOrder.emplace_back(header, role);
    roles.byName.emplace(header, role);
    anyMapped = anyMapped || role != Role::None;
  }
  // No warning when there are no headers at all, as with empty text.
  if (!table.headers.empty() && !anyMapped)
    warnings.push_back(
        "No recognizable columns (expected some of: name, url, username, password, notes). All "
        "columns were preserved as custom fields.");
  std::vector<ImportItem> items;
  for (const auto& record : table.records) items.push_back(genericItem(record, roles));
  return assemble("generic-csv", std::move(items), "CSV Import", std::move(warnings));
}

}  // namespace brevane::import
