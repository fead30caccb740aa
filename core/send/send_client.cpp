/*
 * Implements the sends endpoints over api::HttpClient, along with pure helpers for share links,
 * path parsing and human-readable expiry. Answers are read leniently through field, textField and
 * truthy, which copy JavaScript property access and truthiness, so a missing or mistyped field
 * becomes an empty string, false, NaN or 0 instead of an exception. getSendMeta and viewSend send
 * no authentication. They map 404 and 410 to "unknown"/"gone" or SendGoneError, and let other
 * ApiErrors through. Time comes from the system clock unless nowMs is passed.
 */
#include "send/send_client.h"

#include <chrono>
#include <cmath>

#include "api/api_error.h"
#include "text/js_date.h"
#include "text/url.h"

namespace brevane::send {
namespace {

std::string idPath(const std::string& id, std::string_view action) {
  // The id is percent-encoded so it stays one path segment: "a/b" gives "/v1/sends/a%2Fb/meta".
  return "/v1/sends/" + text::encodeURIComponent(id) + "/" + std::string(action);
}

const Json& field(const Json& answer, const char* name) {
  // A single static null is returned by reference for non-objects and missing names, so callers
  // never hold a dangling reference.
  static const Json null;
  if (!answer.is_object()) return null;
  auto it = answer.find(name);
  return it == answer.end() ? null : *it;
}

std::string textField(const Json& answer, const char* name) {
  const Json& value = field(answer, name);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Follows JavaScript truthiness: false, 0, "" and null are false, while any object or array is
// true.
bool truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.is_null();
}

// Math.round: halves go up.
double jsRound(double x) {
  // 2.5 rounds to 3 and -2.5 to -2, as Math.round does, unlike std::round.
  return std::floor(x + 0.5);
}

std::string countWords(double n, const char* unit) {
  // "in 1 minute" but "in 2 minutes"; only exactly 1 is singular.
  return "in " + jsNumberToString(n) + " " + unit + (n == 1 ? "" : "s");
}

}  // namespace

double nowMillis() {
  using namespace std::chrono;
  return static_cast<double>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

Json createSendBodyToJson(const CreateSendBody& body) {
  Json json = Json::object();
  json["blob"] = body.blob;
  json["maxViews"] = body.maxViews;
  json["expiresInSeconds"] = body.expiresInSeconds;
  json["passphraseProtected"] = body.passphraseProtected;
  // An absent notifyEmail is left out of the body rather than sent as null.
  if (body.notifyEmail) json["notifyEmail"] = *body.notifyEmail;
  return json;
}

SendClient::SendClient(std::shared_ptr<api::HttpClient> http) : http_(std::move(http)) {}

async::Task<CreateSendAnswer> SendClient::createSend(CreateSendBody body) {
  Json json = createSendBodyToJson(body);
  const auto answer = co_await http_->post("/v1/sends", std::move(json));
  // A bodiless answer reads as null, so both fields become empty strings.
  const Json read = answer ? *answer : Json();
  co_return CreateSendAnswer{textField(read, "id"), textField(read, "expiresAt")};
}

SendMetaResult classifySendMeta(const SendMeta& meta, double nowMs) {
  if (!meta.exists) return {"unknown", std::nullopt};
  // A NaN count compares false with <= 0, so a missing viewsRemaining does not by itself mark the
  // send gone.
  bool gone = meta.consumed || meta.viewsRemaining <= 0;
  // An expiry equal to now counts as gone. An unparsable expiresAt is ignored.
  if (const auto expires = text::parseJsDate(meta.expiresAt); expires && *expires <= nowMs)
    gone = true;
  if (gone) return {"gone", std::nullopt};
  return {"ok", meta};
}

async::Task<SendMetaResult> SendClient::getSendMeta(std::string id, std::optional<double> nowMs) {
  std::optional<Json> answer;
  std::optional<std::string> statusFromError;
  try {
    api::RequestOptions options;
    options.auth = false;
    std::string path = idPath(id, "meta");
    answer = co_await http_->get(std::move(path), std::move(options));
  } catch (const api::ApiError& e) {
    if (e.status() == 404)
      statusFromError = "unknown";
    else if (e.status() == 410)
      statusFromError = "gone";
    else
      throw;
  }
  // Only 404 and 410 reach here with a status; every other error has already been rethrown.
  if (statusFromError) co_return SendMetaResult{*statusFromError, std::nullopt};

  const Json json = answer ? *answer : Json();
  SendMeta meta;
  meta.exists = truthy(field(json, "exists"));
  meta.consumed = truthy(field(json, "consumed"));
  const Json& views = field(json, "viewsRemaining");
  // A missing count compares like undefined: never "0 or below".
  meta.viewsRemaining = views.is_number() ? views.get<double>() : NAN;
  meta.expiresAt = textField(json, "expiresAt");
  meta.passphraseProtected = truthy(field(json, "passphraseProtected"));
  co_return classifySendMeta(meta, nowMs ? *nowMs : nowMillis());
}

async::Task<ViewAnswer> SendClient::viewSend(std::string id) {
  std::optional<Json> answer;
  bool goneStatus = false;
  try {
    api::RequestOptions options;
    options.auth = false;
    std::string path = idPath(id, "view");
    Json empty = Json::object();
    answer = co_await http_->post(std::move(path), std::move(empty), std::move(options));
  } catch (const api::ApiError& e) {
    if (e.status() != 404 && e.status() != 410) throw;
    goneStatus = true;
  }
  // A 404 and a 410 both become SendGoneError.
  if (goneStatus) throw SendGoneError();
  const Json json = answer ? *answer : Json();
  const Json& views = field(json, "viewsRemaining");
  // A missing count gives 0 here, whereas getSendMeta uses NaN.
  co_return ViewAnswer{textField(json, "blob"), views.is_number() ? views.get<double>() : 0};
}

std::string buildSendLink(std::string_view origin, std::string_view id, std::string_view key) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return std::string(origin) + "/s/" + text::encodeURIComponent(id) + "#" + std::string(key);
}

std::optional<std::string> idFromPathname(std::string_view path) {
  // /\/s\/([^/#?]+)\/?$/
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view segment = path.substr(slash + 1);
  // Since the segment follows the last slash, it can contain no slash. A "#" or "?" in it rejects
  // the path.
  if (segment.empty() || segment.find_first_of("#?") != std::string_view::npos) return std::nullopt;
  // The two characters before the last slash must be "/s". So "/x/s/abc" matches, while "/as/abc"
  // and "s/abc" do not.
  if (slash < 2 || path.substr(slash - 2, 2) != "/s") return std::nullopt;
  // "a%20b" decodes to "a b". A segment that fails to decode, such as "%zz", is returned as it is.
  if (auto decoded = text::decodeURIComponent(segment)) return decoded;
  return std::string(segment);
}

std::optional<std::string> keyFromHash(std::string_view hash) {
  // "#abc" gives "abc"; "#" or "" give nullopt.
  if (!hash.empty() && hash.front() == '#') hash.remove_prefix(1);
  if (hash.empty()) return std::nullopt;
  return std::string(hash);
}

std::string expiresInWords(std::string_view expiresAt, std::optional<double> nowMs) {
  const auto expires = text::parseJsDate(expiresAt);
  if (!expires) return "soon";
  const double remaining = *expires - (nowMs ? *nowMs : nowMillis());
  if (remaining <= 0) return "expired";
  // Rounding happens in stages on already-rounded values. 90 minutes left gives minutes 90, then
  // hours round(1.5) = 2: "in 2 hours". 59.6 minutes rounds to 60, which fails the minute test and
  // gives "in 1 hour". 36 hours gives round(1.5) = 2, so "in 2 days".
  const double minutes = jsRound(remaining / 60000);
  if (minutes < 60) return countWords(minutes, "minute");
  const double hours = jsRound(minutes / 60);
  if (hours < 24) return countWords(hours, "hour");
  return countWords(jsRound(hours / 24), "day");
}

std::string viewsLabel(double n) {
  // 1 gives "1 view"; 0 and 2 give "0 views" and "2 views".
  return jsNumberToString(n) + (n == 1 ? " view" : " views");
}

}  // namespace brevane::send
