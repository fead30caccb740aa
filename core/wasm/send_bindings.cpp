// JavaScript surface of the Send client: the client over its own HttpClient, the link
// functions, the text functions and the constants the composer shows.
#include <emscripten/emscripten.h>

#include <memory>
#include <optional>
#include <string>

#include "api/http_client.h"
#include "async/js_promise.h"
#include "binding_util.h"
#include "js_token_storage.h"
#include "platform/browser_clock.h"
#include "send/send_client.h"

namespace brevane::wasm {
namespace {

using async::Task;
using namespace brevane::send;

// All five members are always set.
val metaToVal(const SendMeta& m) {
  val o = val::object();
  o.set("exists", m.exists);
  o.set("consumed", m.consumed);
  o.set("viewsRemaining", m.viewsRemaining);
  o.set("expiresAt", m.expiresAt);
  o.set("passphraseProtected", m.passphraseProtected);
  return o;
}

// Only a number counts as the current time; any other value leaves it unset.
std::optional<double> nowFrom(const val& v) {
  return v.isNumber() ? std::optional<double>(v.as<double>()) : std::nullopt;
}

// The coroutine holds its own shared_ptr to the client, so the client outlives the JavaScript
// wrapper until the request finishes.
Task<val> createSendTask(std::shared_ptr<SendClient> client, CreateSendBody body) {
  CreateSendAnswer answer = co_await client->createSend(std::move(body));
  val o = val::object();
  o.set("id", answer.id);
  o.set("expiresAt", answer.expiresAt);
  co_return o;
}

Task<val> metaTask(std::shared_ptr<SendClient> client, std::string id, std::optional<double> now) {
  SendMetaResult result = co_await client->getSendMeta(std::move(id), now);
  val o = val::object();
  o.set("status", result.status);
  // The status is always set, and meta only when the result carries it.
  if (result.meta) o.set("meta", metaToVal(*result.meta));
  co_return o;
}

Task<val> viewTask(std::shared_ptr<SendClient> client, std::string id) {
  ViewAnswer answer = co_await client->viewSend(std::move(id));
  val o = val::object();
  o.set("blob", answer.blob);
  o.set("viewsRemaining", answer.viewsRemaining);
  co_return o;
}

// The create body as the composer builds it; numbers are whole.
CreateSendBody bodyFromVal(const val& v) {
  CreateSendBody body;
  body.blob = stringOr(v["blob"]);
  if (v["maxViews"].isNumber()) body.maxViews = v["maxViews"].as<int>();
  if (v["expiresInSeconds"].isNumber()) body.expiresInSeconds = v["expiresInSeconds"].as<int>();
  // isTrue accepts only the boolean true, so 1 or "yes" leave the flag false.
  body.passphraseProtected = v["passphraseProtected"].isTrue();
  // The notification address is kept only when it is a string.
  if (v["notifyEmail"].isString()) body.notifyEmail = v["notifyEmail"].as<std::string>();
  return body;
}

class JsSendClient {
 public:
  // {baseUrl, storage}: the interface's API base URL and token storage.
  explicit JsSendClient(val options)
      : client_(guarded([&] {
          // The HTTP client gets the base URL and the page's token storage, or memory storage when
          // none is given; its third option is null.
          auto http = std::make_shared<api::HttpClient>(api::HttpClientOptions{
              stringOr(options["baseUrl"]), tokenStorageFrom(options["storage"]), nullptr});
          return std::make_shared<SendClient>(http);
        })) {}

  val createSend(val body) {
    // createSend converts the body inside guarded; getSendMeta and viewSend hand their tasks
    // straight to toPromise.
    return guarded(
        [&] { return async::toPromise(createSendTask(client_, bodyFromVal(body)), jsErrorFrom); });
  }
  val getSendMeta(std::string id, val now) {
    return async::toPromise(metaTask(client_, std::move(id), nowFrom(now)), jsErrorFrom);
  }
  // A one-argument form, because embind tells overloads apart by their argument count.
  val getSendMeta1(std::string id) { return getSendMeta(std::move(id), val::undefined()); }
  val viewSend(std::string id) {
    return async::toPromise(viewTask(client_, std::move(id)), jsErrorFrom);
  }

 private:
  std::shared_ptr<SendClient> client_;
};

val optionalText(const std::optional<std::string>& text) {
  // An absent text crosses as null.
  return text ? val(*text) : val::null();
}

// The constants are serialized as one JSON string, so a single EM_JS call can publish them all.
std::string expiryOptionsJson() {
  Json list = Json::array();
  for (const auto& option : EXPIRY_OPTIONS) {
    list.push_back(Json{{"label", std::string(option.label)}, {"seconds", option.seconds}});
  }
  return jsonStringify(Json{{"EXPIRY_OPTIONS", list},
                            {"MAX_VIEWS_CEILING", MAX_VIEWS_CEILING},
                            {"SECRET_MAX_BYTES", SECRET_MAX_BYTES}});
}

}  // namespace

// The constants as plain frozen values on the module.
EM_JS(void, publishSendConstants, (const char* json), {
  const constants = JSON.parse(UTF8ToString(json));
  for (const name of Object.keys(constants)) {
    const value = constants[name];
    // The elements of an array are frozen first, then the array itself, so the expiry options
    // cannot be changed from either level.
    if (Array.isArray(value)) value.forEach(Object.freeze);
    Module[name] = Object.freeze(value);
  }
});

EMSCRIPTEN_BINDINGS(brevane_send) {
  using emscripten::function;
  // getSendMeta is registered twice, for the one-argument and two-argument calls.
  emscripten::class_<JsSendClient>("SendClient")
      .constructor<val>()
      .function("createSend", &JsSendClient::createSend)
      .function("getSendMeta", &JsSendClient::getSendMeta)
      .function("getSendMeta", &JsSendClient::getSendMeta1)
      .function("viewSend", &JsSendClient::viewSend);
  function(
      "buildSendLink", +[](std::string origin, std::string id, std::string key) {
        return buildSendLink(origin, id, key);
      });
  function(
      "idFromPathname", +[](std::string path) { return optionalText(idFromPathname(path)); });
  function(
      "keyFromHash", +[](std::string hash) { return optionalText(keyFromHash(hash)); });
  function(
      "expiresInWords", +[](std::string expiresAt, val now) {
        return guarded([&] { return expiresInWords(expiresAt, nowFrom(now)); });
      });
  function(
      "viewsLabel", +[](double n) { return viewsLabel(n); });
  // The JSON string stays in a local variable, so c_str() remains valid for the whole publish
  // call.
  const std::string constants = expiryOptionsJson();
  publishSendConstants(constants.c_str());
}

}  // namespace brevane::wasm
