/*
 * Reads and validates request bodies and query values. Each failure throws a 400 ApiFailure that
 * names the offending field. parseBodyObject turns the raw body into a JSON object, and the typed
 * readers then pull fields out of it. Each require form calls its optional form and adds only the
 * missing-field check. A field that is absent and one that is JSON null are treated alike, as
 * missing.
 */
#include "json_fields.h"

#include <cmath>
#include <limits>

#include "api_failure.h"
#include "common/error.h"

namespace brevane::server {

namespace {

const Json* find(const Json& body, const char* field) {
  auto it = body.find(field);
  // An explicit null reads as absent, so sending null for an optional field is the same as leaving
  // it out.
  if (it == body.end() || it->is_null()) return nullptr;
  return &*it;
}

ApiFailure missing(const char* field) {
  return badRequest(std::string("Missing field: ") + field);
}

ApiFailure wrongType(const char* field, const char* type) {
  return badRequest(std::string("Field ") + field + " must be " + type);
}

// Accepts JSON integers and whole-valued floats such as 5.0. Unsigned values above INT64_MAX
// return nullopt, and so do floats at or beyond 2^53 in magnitude, where a double no longer holds
// every integer exactly. The caller reports nullopt as a type error.
std::optional<std::int64_t> integerValue(const Json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9007199254740992.0)
      return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

Json parseBodyObject(std::string_view body) {
  // An empty body, as in a POST with no payload, counts as {}, so every optional field reads as
  // absent.
  if (body.empty()) return Json::object();
  Json parsed;
  try {
    parsed = jsonParse(body);
  } catch (const std::exception&) {
    // The parser's own message is dropped; the client only learns that the body is not JSON.
    throw badRequest("Request body is not valid JSON");
  }
  if (!parsed.is_object()) throw badRequest("Request body must be a JSON object");
  return parsed;
}

std::optional<std::string> optionalString(const Json& body, const char* field,
                                          std::size_t maxBytes) {
  const Json* v = find(body, field);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw wrongType(field, "a string");
  const auto& s = v->get_ref<const std::string&>();
  // The limit counts bytes, not characters, and a string of exactly maxBytes passes.
  if (s.size() > maxBytes)
    throw ApiFailure(
        400, "invalid_request",
        std::string("Field ") + field + " is longer than " + std::to_string(maxBytes) + " bytes");
  return s;
}

std::string requireString(const Json& body, const char* field, std::size_t maxBytes,
                          bool allowEmpty) {
  auto s = optionalString(body, field, maxBytes);
  if (!s) throw missing(field);
  // allowEmpty defaults to false, so "" is refused unless the caller opts in.
  if (!allowEmpty && s->empty()) throw badRequest(std::string("Field ") + field + " is empty");
  return *s;
}

std::optional<std::int64_t> optionalInteger(const Json& body, const char* field, std::int64_t min,
                                            std::int64_t max) {
  const Json* v = find(body, field);
  if (!v) return std::nullopt;
  auto n = integerValue(*v);
  if (!n) throw wrongType(field, "an integer");
  // Bounds are inclusive: with min 1 and max 100, both 1 and 100 pass and 0 fails.
  if (*n < min || *n > max)
    throw badRequest(std::string("Field ") + field + " must be between " + std::to_string(min) +
                     " and " + std::to_string(max));
  return n;
}

std::int64_t requireInteger(const Json& body, const char* field, std::int64_t min,
                            std::int64_t max) {
  auto n = optionalInteger(body, field, min, max);
  if (!n) throw missing(field);
  return *n;
}

std::optional<bool> optionalBoolean(const Json& body, const char* field) {
  const Json* v = find(body, field);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) throw wrongType(field, "true or false");
  return v->get<bool>();
}

bool requireBoolean(const Json& body, const char* field) {
  auto b = optionalBoolean(body, field);
  if (!b) throw missing(field);
  return *b;
}

// The returned reference points into `body` and is valid only while that JSON lives.
const Json& requireObject(const Json& body, const char* field) {
  const Json* v = find(body, field);
  if (!v) throw missing(field);
  if (!v->is_object()) throw wrongType(field, "an object");
  return *v;
}

std::string requireEnvelopeText(const Json& body, const char* field, std::size_t maxBytes) {
  // The field must first pass as a non-empty string within maxBytes. Only then is its text parsed
  // as JSON.
  std::string text = requireString(body, field, maxBytes);
  Json parsed;
  try {
    parsed = jsonParse(text);
  } catch (const std::exception&) {
    throw badRequest(std::string("Field ") + field + " must be a serialised envelope");
  }
  // contains is checked before each [] lookup, so [] never inserts a key. Only presence and types
  // are tested: n, ct and alg must be strings, v may be any value, and extra keys are allowed.
  bool shaped = parsed.is_object() && parsed.contains("v") && parsed.contains("alg") &&
                parsed.contains("n") && parsed.contains("ct") && parsed["n"].is_string() &&
                parsed["ct"].is_string() && parsed["alg"].is_string();
  if (!shaped) throw badRequest(std::string("Field ") + field + " must be a serialised envelope");
  // The client's original text is returned, not a reserialised copy of the parsed object.
  return text;
}

std::int64_t queryInteger(const std::string& text, const char* name, std::int64_t min,
                          std::int64_t max) {
  // Only plain digits pass, so signs, spaces and empty text fail. At most 18 digits keeps stoll in
  // range, since even 999999999999999999 fits an int64.
  bool digits = !text.empty() && text.size() <= 18;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits)
    throw badRequest(std::string("Query parameter ") + name + " must be a non-negative integer");
  std::int64_t n = std::stoll(text);
  if (n < min || n > max)
    throw badRequest(std::string("Query parameter ") + name + " must be between " +
                     std::to_string(min) + " and " + std::to_string(max));
  return n;
}

}  // namespace brevane::server
