/*
 * Converts a PlainItem to and from JSON. Writing always emits every member except subtitle and
 * url, which are written only when set. Reading is lenient: missing or null members keep their
 * defaults, but a member of the wrong type throws an Error naming its dotted path.
 */
#include "vault/plain_item.h"

#include "common/error.h"

namespace brevane::vault {
namespace {

[[noreturn]] void invalid(const std::string& member) {
  throw Error("Invalid item content: " + member);
}

const Json* member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string textMember(const Json& object, const char* name, const std::string& path) {
  const Json* v = member(object, name);
  // Missing and null members both read as an empty string.
  if (v == nullptr || v->is_null()) return {};
  // The path is prefixed to the name, giving messages such as "Invalid item content:
  // overview.title".
  if (!v->is_string()) invalid(path + name);
  return v->get<std::string>();
}

const Json* listMember(const Json& object, const char* name) {
  const Json* v = member(object, name);
  if (v == nullptr || v->is_null()) return nullptr;
  // Only the bare member name is reported here, so a bad nested "fields" list is reported as
  // "fields".
  if (!v->is_array()) invalid(name);
  return v;
}

void requireObject(const Json& v, const std::string& path) {
  if (!v.is_object()) invalid(path);
}

}  // namespace

Json overviewToJson(const ItemOverview& overview) {
  Json o = Json::object();
  o["title"] = overview.title;
  if (overview.subtitle) o["subtitle"] = *overview.subtitle;
  if (overview.url) o["url"] = *overview.url;
  o["monogram"] = overview.monogram;
  return o;
}

Json plainItemToJson(const PlainItem& item) {
  Json sections = Json::array();
  for (const auto& section : item.sections) {
    Json fields = Json::array();
    for (const auto& f : section.fields) fields.push_back(Json{{"key", f.key}, {"value", f.value}});
    sections.push_back(Json{{"title", section.title}, {"fields", std::move(fields)}});
  }
  Json custom = Json::array();
  for (const auto& f : item.customFields) {
    custom.push_back(Json{{"label", f.label}, {"kind", f.kind}, {"value", f.value}});
  }
  Json o = Json::object();
  o["templateId"] = item.templateId;
  o["overview"] = overviewToJson(item.overview);
  o["sections"] = std::move(sections);
  o["customFields"] = std::move(custom);
  o["tags"] = item.tags;
  o["favorite"] = item.favorite;
  return o;
}

ItemOverview overviewFromJson(const Json& value) {
  requireObject(value, "overview");
  ItemOverview o;
  o.title = textMember(value, "title", "overview.");
  const Json* subtitle = member(value, "subtitle");
  // subtitle and url stay unset when absent or null, which keeps them apart from an empty string.
  if (subtitle != nullptr && !subtitle->is_null()) {
    o.subtitle = textMember(value, "subtitle", "overview.");
  }
  const Json* url = member(value, "url");
  if (url != nullptr && !url->is_null()) o.url = textMember(value, "url", "overview.");
  o.monogram = textMember(value, "monogram", "overview.");
  return o;
}

PlainItem plainItemFromJson(const Json& value) {
  requireObject(value, "item");
  PlainItem item;
  item.templateId = textMember(value, "templateId", "");
  // Without an overview, the item keeps a default-constructed ItemOverview.
  if (const Json* o = member(value, "overview"); o != nullptr && !o->is_null()) {
    item.overview = overviewFromJson(*o);
  }
  if (const Json* sections = listMember(value, "sections")) {
    for (const Json& s : *sections) {
      requireObject(s, "sections");
      ItemSection section;
      section.title = textMember(s, "title", "sections.");
      if (const Json* fields = listMember(s, "fields")) {
        for (const Json& f : *fields) {
          requireObject(f, "sections.fields");
          section.fields.push_back({textMember(f, "key", "sections.fields."),
                                    textMember(f, "value", "sections.fields.")});
        }
      }
      item.sections.push_back(std::move(section));
    }
  }
  if (const Json* custom = listMember(value, "customFields")) {
    for (const Json& f : *custom) {
      requireObject(f, "customFields");
      CustomField field;
      field.label = textMember(f, "label", "customFields.");
      // A missing kind keeps CustomField's default, while an explicit null sets kind to the empty
      // string.
      if (member(f, "kind") != nullptr) field.kind = textMember(f, "kind", "customFields.");
      field.value = textMember(f, "value", "customFields.");
      item.customFields.push_back(std::move(field));
    }
  }
  if (const Json* tags = listMember(value, "tags")) {
    for (const Json& t : *tags) {
      // Tags must all be strings, and nulls inside the list are rejected too.
      if (!t.is_string()) invalid("tags");
      item.tags.push_back(t.get<std::string>());
    }
  }
  // A missing or null favorite keeps PlainItem's default.
  if (const Json* fav = member(value, "favorite"); fav != nullptr && !fav->is_null()) {
    if (!fav->is_boolean()) invalid("favorite");
    item.favorite = fav->get<bool>();
  }
  return item;
}

std::string serializePlainItem(const PlainItem& item) {
  return jsonStringify(plainItemToJson(item));
}

// A parse failure from jsonParse propagates unchanged.
PlainItem parsePlainItem(std::string_view text) {
  return plainItemFromJson(jsonParse(text));
}

}  // namespace brevane::vault
