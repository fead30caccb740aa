/*
 * Performs one HttpRequest through the browser's fetch using emscripten::val. It builds the init
 * object, optionally tying an AbortController to the request's cancellation token. It then awaits
 * the fetch promise, copies status, status text and headers, and awaits the body text. A rejection
 * of either promise is turned into async::AbortError or brevane::Error by raiseTransportFailure.
 */
#ifdef __EMSCRIPTEN__
#include "platform/browser_fetch.h"

#include <emscripten/val.h>

#include "async/js_promise.h"
#include "common/error.h"

using emscripten::val;

namespace brevane::platform {

bool BrowserFetchTransport::available() {
  return val::global("fetch").typeOf().as<std::string>() == "function";
}

namespace {

val headersOf(const HttpHeaders& headers) {
  val out = val::object();
  for (const auto& [name, value] : headers) out.set(name, value);
  return out;
}

// A rejection of fetch is a transport failure; its message names fetch or the network
// ("Failed to fetch", "fetch failed", "NetworkError when attempting to fetch resource.").
[[noreturn]] void raiseTransportFailure(const async::JsRejection& rejection) {
  // An abort triggered by the request's signal surfaces as async::AbortError, as HttpRequest's
  // signal promises.
  if (std::string(rejection.name()) == "AbortError") throw async::AbortError();
  std::string message = rejection.what();
  std::string lower;
  // ASCII-only lowercasing. "Failed to fetch" becomes "failed to fetch", which contains "fetch",
  // so the message is kept. A message mentioning neither word, such as "Load failed", becomes
  // "fetch failed: network error (Load failed)".
  for (char c : message) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.find("fetch") == std::string::npos && lower.find("network") == std::string::npos)
    message = "fetch failed: network error (" + message + ")";
  throw Error(message);
}

}  // namespace

async::Task<HttpResponse> BrowserFetchTransport::send(HttpRequest request) {
  // An already-cancelled token raises before any fetch starts.
  request.signal.throwIfCancelled();
  val init = val::object();
  init.set("method", request.method);
  init.set("headers", headersOf(request.headers));
  if (request.body) init.set("body", *request.body);
  val controller = val::undefined();
  async::CancellationRegistration registration;
  // An AbortController is only created for cancellable tokens. The registration lives until send
  // returns, so an abort can fire during either await.
  if (request.signal.cancellable()) {
    controller = val::global("AbortController").new_();
    init.set("signal", controller["signal"]);
    registration = request.signal.onCancel([controller] { controller.call<void>("abort"); });
  }

  std::optional<async::JsRejection> failure;
  val response = val::undefined();
  try {
    response = co_await async::awaitPromise(val::global("fetch")(val(request.url), init));
  } catch (const async::JsRejection& rejection) {
    failure.emplace(rejection);
  }
  if (failure) raiseTransportFailure(*failure);

  HttpResponse result;
  result.status = response["status"].as<int>();
  val statusText = response["statusText"];
  // A non-string statusText leaves the reason phrase absent.
  if (statusText.isString()) result.statusText = statusText.as<std::string>();
  // Array.from turns the headers' iterator into an array of [name, value] pairs, copied in the
  // order the browser yields them.
  val entries = val::global("Array")["from"](response["headers"].call<val>("entries"));
  int count = entries["length"].as<int>();
  for (int i = 0; i < count; ++i) {
    val entry = entries[i];
    result.headers.emplace_back(entry[0].as<std::string>(), entry[1].as<std::string>());
  }
  try {
    // Reading the body is a second promise that may also reject; it gets the same mapping.
    val text = co_await async::awaitPromise(response.call<val>("text"));
    result.body = text.as<std::string>();
  } catch (const async::JsRejection& rejection) {
    failure.emplace(rejection);
  }
  if (failure) raiseTransportFailure(*failure);
  co_return result;
}

}  // namespace brevane::platform
#endif
