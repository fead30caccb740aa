/*
 * Converts a 1PUX export into an ImportParse. parse1pux reads export.data (or export.data.json)
 * from the zip and parses it as JSON. convertPuxExport then walks accounts, vaults and items,
 * skips trashed items, and turns any error thrown while converting an item into a warning.
 * convertItem maps the category code, gathers URLs, login fields, section fields, notes and
 * document names into ImportFields, normalises TOTP secrets and builds the duplicate key before
 * handing everything to buildPlainFromImport. Missing members read as null, while values of the
 * wrong type throw, which drops only the current item.
 */
#include "import/pux.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/error.h"
#include "import/build_plain.h"
#include "import/field_kind.h"
#include "import/normalize.h"
#include "import/pux_tables.h"
#include "import/zip_reader.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace brevane::import {
namespace {

// A single shared null returned by reference for absent members, so member calls can be chained
// without copies.
const Json kNull;

// A member of an object; null when the value is not an object or lacks it.
const Json& member(const Json& object, const char* name) {
  // A non-object, including null, yields null, so member(member(x, "a"), "b") works at any depth.
  if (!object.is_object()) return kNull;
  auto it = object.find(name);
  return it == object.end() ? kNull : *it;
}

// A member read as text: numbers and flags as JavaScript prints them, nothing when absent
// or null; any other value fails the item.
std::optional<std::string> textOf(const Json& value, const char* what) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  // 42 gives "42" and true gives "true"; objects and arrays throw, and convertPuxExport turns that
  // into a skipped-item warning.
  if (value.is_number() || value.is_boolean()) return jsValueToString(value);
  throw Error(std::string("Unexpected value for ") + what);
}

// textOf, where an empty text counts as absent (for "x, else y" choices).
std::optional<std::string> nonEmptyTextOf(const Json& value, const char* what) {
  auto text = textOf(value, what);
  if (text && text->empty()) return std::nullopt;
  return text;
}

// A member that must be a list when present.
const Json& listOf(const Json& value, const char* what) {
  // An absent member passes through as null; callers test is_array before iterating.
  if (!value.is_null() && !value.is_array())
    throw Error(std::string("Unexpected value for ") + what);
  return value;
}

// Follows JavaScript truthiness: false, 0, NaN, "" and null are false, while objects and arrays,
// even empty ones, are true.
bool isTruthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) {
    const double d = value.get<double>();
    return d != 0 && !std::isnan(d);
  }
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.is_null();
}

// parseInt(text, 10): optional white space and sign, then the leading digits.
double parseIntBase10(const std::string& text) {
  const std::u32string cps = text::toCodePoints(text);
  std::size_t i = 0;
  while (i < cps.size() && text::isJsWhitespace(cps[i])) ++i;
  double sign = 1;
  if (i < cps.size() && (cps[i] == U'+' || cps[i] == U'-')) sign = cps[i++] == U'-' ? -1 : 1;
  const std::size_t start = i;
  double value = 0;
  while (i < cps.size() && cps[i] >= U'0' && cps[i] <= U'9') value = value * 10 + (cps[i++] - U'0');
  // With no digits the result is NaN: "x12" gives NaN and " -07ab" gives -7.
  return i == start ? NAN : sign * value;
}

struct TypedValue {
  std::string value;
  std::string kind;
  // Set for a file field, whose value is the file name; such fields are recorded as skipped
  // attachments.
  bool isFile = false;
};

// The first typed member present in a section field's value, in the fixed order.
std::optional<TypedValue> readTypedValue(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  // Members are checked in this order and the first string wins, so a value holding both "string"
  // and "url" is read as text.
  static constexpr std::pair<const char*, const char*> textMembers[] = {
      {"string", "text"},
      {"concealed", "concealed"},
      {"url", "url"},
      {"totp", "totp"},
      {"menu", "text"},
      {"phone", "text"},
      {"gender", "text"},
      {"creditCardNumber", "concealed"},
      {"creditCardType", "text"},
      {"reference", "text"},
  };
  for (const auto& [name, kind] : textMembers) {
    const Json& m = member(value, name);
    if (m.is_string()) return TypedValue{m.get<std::string>(), kind};
  }
  // email may be a string or an object holding email_address; any other shape gives an empty email
  // field rather than failing.
  if (value.contains("email")) {
    const Json& email = value["email"];
    const Json& address = member(email, "email_address");
    std::string text = email.is_string()     ? email.get<std::string>()
                       : address.is_string() ? address.get<std::string>()
                                             : "";
    return TypedValue{std::move(text), "email"};
  }
  if (value.contains("date")) {
    const Json& date = value["date"];
    // A date that toIsoTime can read becomes ISO text; otherwise its JavaScript string form is
    // kept.
    auto iso = toIsoTime(date);
    return TypedValue{iso ? *iso : jsValueToString(date), "date"};
  }
  if (value.contains("monthYear"))
    return TypedValue{puxMonthYearText(value["monthYear"]), "month-year"};
  if (value.contains("address")) return TypedValue{puxAddressText(value["address"]), "address"};
  // Reached only when no typed member matched; a fileName that is present but not text, a number
  // or a flag throws through textOf.
  const Json& fileName = member(member(value, "file"), "fileName");
  if (!fileName.is_null()) return TypedValue{*textOf(fileName, "fileName"), "text", true};
  return std::nullopt;
}

// The lookup form of a field title: lower case, each run of white space one underscore.
std::string titleAsFieldId(const std::string& title) {
  std::u32string out;
  bool inSpace = false;
  // "Account  Number" becomes "account_number": each run of white space collapses to one
  // underscore.
  for (char32_t cp : text::toCodePoints(text::toLowerCase(title))) {
    if (text::isJsWhitespace(cp)) {
      if (!inSpace) out.push_back(U'_');
      inSpace = true;
    } else {
      out.push_back(cp);
      inSpace = false;
    }
  }
  return text::fromCodePoints(out);
}

std::optional<std::string> keyFor(const std::string& category, const std::optional<std::string>& id,
                                  const std::optional<std::string>& title) {
  // The lower-cased id is tried before the title form, so a known id wins; nothing is returned
  // when neither is in the category's table.
  if (id) {
    if (auto key = puxFieldKey(category, text::toLowerCase(*id))) return std::string(*key);
  }
  if (title) {
    if (auto key = puxFieldKey(category, titleAsFieldId(*title))) return std::string(*key);
  }
  return std::nullopt;
}

ImportField makeField(std::optional<std::string> key, std::string label, std::string value,
                      std::string kind, std::optional<std::string> section = std::nullopt) {
  return {std::move(key), std::move(label), std::move(value), std::move(kind), std::move(section)};
}

std::vector<std::string> collectUrls(const Json& overview) {
  // Candidates come in this order: overview.url, then the first entry flagged primary, then every
  // entry of urls. Trimmed duplicates are dropped, so the front of the result is the main URL.
  std::vector<std::string> candidates;
  if (auto url = textOf(member(overview, "url"), "overview.url")) candidates.push_back(*url);
  const Json& urls = listOf(member(overview, "urls"), "overview.urls");
  if (urls.is_array()) {
    for (const auto& entry : urls) {
      // The scan stops at the first primary entry even when that entry has no url.
      if (isTruthy(member(entry, "primary"))) {
        if (auto url = textOf(member(entry, "url"), "overview.urls")) candidates.push_back(*url);
        break;
      }
    }
    for (const auto& entry : urls) {
      if (auto url = textOf(member(entry, "url"), "overview.urls")) candidates.push_back(*url);
    }
  }
  std::vector<std::string> out;
  for (auto& candidate : candidates) {
    std::string trimmed = text::trim(candidate);
    if (trimmed.empty() || std::find(out.begin(), out.end(), trimmed) != out.end()) continue;
    out.push_back(std::move(trimmed));
  }
  return out;
}

ImportItem convertItem(const Json& item, const std::string& sourceVaultId) {
  if (!item.is_object()) throw Error("Unexpected value for item");
  ImportItem result;
  result.sourceVaultId = sourceVaultId;

  // categoryUuid is preferred over category whenever it is present and not null.
  const Json& codeValue = member(item, "categoryUuid").is_null() ? member(item, "category")
                                                                 : member(item, "categoryUuid");
  const std::optional<std::string> code = textOf(codeValue, "category");
  const PuxCategory* known = code ? findPuxCategory(*code) : nullptr;
  std::string category;
  if (known) {
    category = std::string(known->category);
    result.sourceCategory = std::string(known->name);
  } else {
    category = "secure-note";
    result.unknownCategory = true;
    result.sourceCategory = "Unknown (" + (code ? *code : std::string("no category")) + ")";
  }

  const Json& overview = member(item, "overview");
  std::string title = text::trim(textOf(member(overview, "title"), "overview.title").value_or(""));
  if (title.empty()) title = UNTITLED;

  std::vector<std::string> urls = collectUrls(overview);
  std::optional<std::string> mainUrl;
  if (!urls.empty()) {
    // The first URL becomes the website field; the rest go to extraUrls.
    mainUrl = urls.front();
    urls.erase(urls.begin());
  }

  std::vector<ImportField> fields;
  const Json& details = member(item, "details");
  const Json& loginFields = listOf(member(details, "loginFields"), "details.loginFields");
  if (loginFields.is_array()) {
    for (const auto& entry : loginFields) {
      const auto value = textOf(member(entry, "value"), "loginFields.value");
      if (!value || value->empty()) continue;
      const auto designation = nonEmptyTextOf(member(entry, "designation"), "designation");
      const auto name = nonEmptyTextOf(member(entry, "name"), "name");
      // Designation wins over name unless it is empty: designation "" with name "Password" still
      // gives the role "password".
      const std::string role = text::toLowerCase(designation ? *designation : name.value_or(""));
      if (role == "username" || role == "password") {
        // Username and password get fixed labels and the category's template key when one exists.
        // Other login fields keep their name, else designation, else "Field", and their kind is
        // guessed from the name.
        auto key = puxFieldKey(category, role);
        fields.push_back(makeField(key ? std::optional<std::string>(*key) : std::nullopt,
                                   role == "username" ? "Username" : "Password", *value,
                                   role == "username" ? "text" : "concealed"));
      } else {
        fields.push_back(makeField(std::nullopt, name ? *name : designation.value_or("Field"),
                                   *value, guessFieldKind(name.value_or(""))));
      }
    }
  }

  if (mainUrl) {
    std::optional<std::string> key;
    // Only login and server have a template slot for the website; other categories keep it as an
    // unkeyed field.
    if (category == "login") key = "website";
    if (category == "server") key = "url";
    fields.push_back(makeField(key, "Website", *mainUrl, "url"));
  }

  std::vector<std::string>& attachments = result.skippedAttachments;
  const Json& sections = listOf(member(details, "sections"), "details.sections");
  if (sections.is_array()) {
    for (const auto& section : sections) {
      const auto sectionTitle = nonEmptyTextOf(member(section, "title"), "section.title");
      // The section heading is its title, else its name, else empty, and is passed as each field's
      // section.
      const std::string heading =
          sectionTitle ? *sectionTitle
                       : nonEmptyTextOf(member(section, "name"), "section.name").value_or("");
      const Json& sectionFields = listOf(member(section, "fields"), "section.fields");
      if (!sectionFields.is_array()) continue;
      for (const auto& f : sectionFields) {
        auto typed = readTypedValue(member(f, "value"));
        if (!typed) continue;
        const auto fieldTitle = nonEmptyTextOf(member(f, "title"), "field.title");
        // A file field is recorded as a skipped attachment and kept only as a text field showing
        // its file name, with no template key.
        if (typed->isFile) {
          attachments.push_back(typed->value);
          fields.push_back(makeField(std::nullopt, fieldTitle.value_or("Attachment"), typed->value,
                                     "text", heading));
          continue;
        }
        const auto id = nonEmptyTextOf(member(f, "id"), "field.id");
        const auto designation = nonEmptyTextOf(member(f, "designation"), "field.designation");
        // The id takes precedence over designation for the key lookup, with the title as fallback.
        // The label prefers the title, then the id, then "Field".
        const auto key = keyFor(category, id ? id : designation, fieldTitle);
        fields.push_back(makeField(key, fieldTitle ? *fieldTitle : id.value_or("Field"),
                                   std::move(typed->value), std::move(typed->kind), heading));
      }
    }
  }

  // Runs after every field is gathered, so TOTP values from login fields and from sections are
  // normalised alike; on a login, an unkeyed TOTP field takes the otp key.
  for (auto& f : fields) {
    if (f.kind != "totp") continue;
    if (!f.value.empty()) f.value = normalizeTotpSecret(f.value);
    if (category == "login" && !f.key) f.key = "otp";
  }

  const std::string notes =
      text::trim(textOf(member(details, "notesPlain"), "notesPlain").value_or(""));
  if (!notes.empty()) {
    // A secure note keeps its notes under the note template key; other categories keep them as an
    // extra multiline field.
    if (category == "secure-note")
      fields.push_back(makeField("note", "Note", notes, "multiline"));
    else
      fields.push_back(makeField(std::nullopt, "Notes", notes, "multiline"));
  }

  const Json& documentFile = member(member(details, "documentAttributes"), "fileName");
  // The document's file name counts as a skipped attachment as well, because the file itself is
  // not read here.
  if (auto fileName = textOf(documentFile, "documentAttributes.fileName")) {
    attachments.push_back(*fileName);
    fields.push_back(makeField(std::nullopt, "Document File", *fileName, "text"));
  }

  PlainImportInput input;
  const Json& tags = listOf(member(overview, "tags"), "overview.tags");
  if (tags.is_array()) {
    for (const auto& tag : tags) {
      if (auto t = textOf(tag, "overview.tags")) {
        std::string trimmed = text::trim(*t);
        if (!trimmed.empty()) input.tags.push_back(std::move(trimmed));
      }
    }
  }
  const Json& favIndex = member(item, "favIndex");
  // A numeric favIndex alone decides, with anything above zero meaning favourite; otherwise the
  // truthiness of favorite is used.
  input.favorite =
      favIndex.is_number() ? favIndex.get<double>() > 0 : isTruthy(member(item, "favorite"));
  input.createdAt = toIsoTime(member(item, "createdAt"));
  input.modifiedAt = toIsoTime(member(item, "updatedAt"));

  std::string username;
  // The username for the duplicate key is the first non-empty username or emailAddress field, else
  // the first field of kind email, even when it is empty.
  for (const auto& f : fields) {
    if ((f.key == "username" || f.key == "emailAddress") && !f.value.empty()) {
      username = f.value;
      break;
    }
  }
  if (username.empty()) {
    for (const auto& f : fields) {
      if (f.kind == "email") {
        username = f.value;
        break;
      }
    }
  }
  // The host comes from the main URL alone, so items that differ only in their extra URLs share a
  // key.
  result.dedupeKey = makeDedupeKey(title, username, originHost(mainUrl.value_or("")));

  input.category = category;
  input.title = title;
  input.fields = std::move(fields);
  input.extraUrls = std::move(urls);
  result.plain = buildPlainFromImport(input);
  result.category = std::move(category);
  return result;
}

}  // namespace

std::string puxMonthYearText(const Json& value) {
  // Strings go through parseInt, flags count as 1 or 0 and null as 0; objects stay NaN and fall
  // back to their string form.
  double number = NAN;
  if (value.is_number())
    number = value.get<double>();
  else if (value.is_string())
    number = parseIntBase10(value.get<std::string>());
  else if (value.is_boolean())
    number = value.get<bool>() ? 1 : 0;
  else if (value.is_null())
    number = 0;
  if (!std::isfinite(number)) return jsValueToString(value);
  const std::string digits = jsNumberToString(number);
  const bool sixDigits =
      digits.size() == 6 && digits.find_first_not_of("0123456789") == std::string::npos;
  // A six-digit number is read as year then month, so 202403 becomes "2024-03"; any other number,
  // such as 32024, is returned as its digits.
  return sixDigits ? digits.substr(0, 4) + "-" + digits.substr(4) : digits;
}

std::string puxAddressText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) return "";
  std::vector<std::string> parts;
  const auto add = [&](const Json& part) {
    // Null, nested objects and arrays are skipped; numbers and flags use their JavaScript string
    // form, and empty texts are dropped.
    if (part.is_null() || part.is_object() || part.is_array()) return;
    std::string text = part.is_string() ? part.get<std::string>() : jsValueToString(part);
    if (!text.empty()) parts.push_back(std::move(text));
  };
  static constexpr const char* ordered[] = {"street", "city", "state", "zip", "country"};
  // street, city, state, zip and country come first in that order, followed by any other members
  // in the JSON object's iteration order.
  for (const char* name : ordered) add(member(value, name));
  for (const auto& [name, part] : value.items()) {
    bool known = false;
    for (const char* o : ordered) known = known || name == o;
    if (!known) add(part);
  }
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += ", ";
    joined += part;
  }
  return joined;
}

ImportParse convertPuxExport(const Json& exportData) {
  ImportParse parse;
  parse.source = "1pux";
  std::size_t unnamedVaults = 0;
  const Json& accounts = member(exportData, "accounts");
  if (accounts.is_array()) {
    for (const auto& account : accounts) {
      const Json& vaults = member(account, "vaults");
      if (!vaults.is_array()) continue;
      for (const auto& vault : vaults) {
        const Json& attrs = member(vault, "attrs");
        const Json& uuid = member(attrs, "uuid");
        ImportVault out;
        // Vaults without a uuid get "vault-0", "vault-1" and so on, in the order met, so their
        // items still group under distinct ids.
        if (uuid.is_string() && !uuid.get_ref<const std::string&>().empty())
          out.sourceId = uuid.get<std::string>();
        else
          out.sourceId = "vault-" + std::to_string(unnamedVaults++);
        const Json& name = member(attrs, "name");
        out.name = name.is_string() ? text::trim(name.get_ref<const std::string&>()) : "";
        if (out.name.empty()) out.name = "Imported Vault";
        const Json& items = member(vault, "items");
        if (items.is_array()) {
          for (const auto& item : items) {
            // Trashed items are dropped before conversion and appear in neither the warnings nor
            // the counts.
            if (member(item, "state") == "trashed") continue;
            try {
              out.items.push_back(convertItem(item, out.sourceId));
            } catch (const std::exception& e) {
              // An empty exception message is replaced, so the warning still ends with a reason.
              const std::string message = *e.what() ? e.what() : "unknown error";
              parse.warnings.push_back("Skipped an item in \"" + out.name + "\": " + message);
            }
          }
        }
        // A vault is kept even when every one of its items was skipped.
        parse.vaults.push_back(std::move(out));
      }
    }
  }
  parse.summary = summarize(parse.source, parse.vaults);
  return parse;
}

ImportParse parse1pux(const std::uint8_t* data, std::size_t size) {
  const ZipArchive archive(data, size);
  // export.data.json is tried only when export.data is absent.
  auto entry = archive.read("export.data");
  if (!entry) entry = archive.read("export.data.json");
  if (!entry) throw Error("Not a valid 1PUX export: export.data is missing.");
  Json exportData;
  // Any failure in UTF-8 decoding or JSON parsing is reported as one parse error.
  try {
    exportData = jsonParse(text::utf8Decode(*entry));
  } catch (const std::exception&) {
    throw Error("Could not parse export.data as JSON.");
  }
  return convertPuxExport(exportData);
}

}  // namespace brevane::import
