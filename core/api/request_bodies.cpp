/*
 * Builds the JSON bodies of the vault API requests from plain structs and reads KDF parameters
 * back from server JSON. Keys are assigned in the order each body writes them. Every body that
 * carries an email normalizes it here, so callers pass it as typed.
 */
#include "api/request_bodies.h"

#include "text/unicode.h"

namespace brevane::api {

namespace {
// The platform the client reports; also inside the desktop shell.
constexpr char kPlatform[] = "web";
// Sent as keysetFormat in every registration body.
constexpr int kKeysetFormat = 1;
}  // namespace

std::string normalizeEmail(std::string_view email) {
  return text::toLowerCase(text::trim(email));
}

Json wireKdfToJson(const crypto::WireKdfParams& params) {
  Json json = Json::object();
  json["algorithm"] = params.algorithm;
  // Absent optional KDF fields are left out rather than written as null.
  if (params.memory) json["memory"] = *params.memory;
  if (params.iterations) json["iterations"] = *params.iterations;
  if (params.parallelism) json["parallelism"] = *params.parallelism;
  json["salt"] = params.salt;
  return json;
}

crypto::WireKdfParams wireKdfFromJson(const Json& json) {
  crypto::WireKdfParams params;
  // Only these two are cleared, so a non-object input yields an empty algorithm and no parallelism
  // while the other fields keep their defaults.
  params.algorithm.clear();
  params.parallelism.reset();
  if (!json.is_object()) return params;
  auto text = [&](const char* key) {
    auto found = json.find(key);
    // A missing or non-text value becomes an empty text, so algorithm and salt are always set.
    return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  auto number = [&](const char* key) -> std::optional<double> {
    auto found = json.find(key);
    // A number given as text, such as "65536", is not read, and the field stays absent.
    if (found == json.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
  };
  params.algorithm = text("algorithm");
  params.memory = number("memory");
  params.iterations = number("iterations");
  params.parallelism = number("parallelism");
  params.salt = text("salt");
  return params;
}

Json singleField(const std::string& key, Json value) {
  Json json = Json::object();
  json[key] = std::move(value);
  return json;
}

Json preloginJson(std::string_view email) {
  return Json{{"email", normalizeEmail(email)}};
}

Json toJson(const RegisterBody& body) {
  Json json = Json::object();
  json["email"] = normalizeEmail(body.email);
  json["kdfParams"] = wireKdfToJson(body.kdfParams);
  json["authKey"] = body.authKey;
  json["encryptedKeyset"] = body.encryptedKeyset;
  // The keyset format is never taken from the caller.
  json["keysetFormat"] = kKeysetFormat;
  json["deviceName"] = body.deviceName;
  json["platform"] = kPlatform;
  return json;
}

Json toJson(const LoginBody& body) {
  Json json = Json::object();
  json["email"] = normalizeEmail(body.email);
  json["authKey"] = body.authKey;
  json["deviceName"] = body.deviceName;
  json["platform"] = kPlatform;
  return json;
}

Json toJson(const MfaVerifyBody& body) {
  Json json = Json::object();
  json["mfaToken"] = body.mfaToken;
  // Surrounding spaces are trimmed from the typed code; the mfaToken goes as given.
  json["code"] = text::trim(body.code);
  return json;
}

Json toJson(const CreateVaultBody& body) {
  Json json = Json::object();
  json["nameCt"] = body.nameCt;
  json["keyWrapped"] = body.keyWrapped;
  json["position"] = body.position;
  return json;
}

Json toJson(const UpdateVaultBody& body) {
  return Json{{"nameCt", body.nameCt}};
}

Json toJson(const CreateItemBody& body) {
  Json json = Json::object();
  json["vaultId"] = body.vaultId;
  json["category"] = body.category;
  json["contentCt"] = body.contentCt;
  return json;
}

Json toJson(const UpdateItemBody& body) {
  Json json = Json::object();
  json["contentCt"] = body.contentCt;
  // Here category follows contentCt, the reverse of the create body.
  json["category"] = body.category;
  return json;
}

}  // namespace brevane::api
