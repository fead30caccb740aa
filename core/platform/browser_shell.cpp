/*
 * Implements JsShellBridge and BrowserLocalStorage over JavaScript. Storage access and event
 * subscription go through two extern helpers that return an object holding either value or error,
 * which checked() unwraps. invoke moves JSON across the boundary as text, stringified on one side
 * and parsed on the other. listen hands JavaScript a raw pointer to a shared handler, and the
 * returned stopper keeps that handler alive.
 */
#ifdef __EMSCRIPTEN__
#include "platform/browser_shell.h"

#include "async/js_promise.h"
#include "common/error.h"

using emscripten::val;

// Provided by core/wasm/api.lib.js: each runs one call and reports a JavaScript exception
// as {error} instead of throwing through C++ frames.
extern "C" {
emscripten::EM_VAL brevane_local_storage(int operation, const char* key, const char* value);
emscripten::EM_VAL brevane_shell_listen(emscripten::EM_VAL bridge, const char* event,
                                        void (*handler)(void*), void* context);
}

namespace brevane::platform {

namespace {

val checked(emscripten::EM_VAL handle) {
  // Takes over the handle so the returned object is released with this val. An error field becomes
  // brevane::Error with its text.
  val result = val::take_ownership(handle);
  val error = result["error"];
  if (!error.isUndefined()) throw Error(error.as<std::string>());
  return result["value"];
}

void callHandler(void* context) {
  (*static_cast<std::function<void()>*>(context))();
}

}  // namespace

bool JsShellBridge::present() {
  // An undefined or null bridge object means the page is not inside the shell; present() is not
  // called on it.
  if (bridge_.isUndefined() || bridge_.isNull()) return false;
  return bridge_.call<val>("present").as<bool>();
}

async::Task<Json> JsShellBridge::invoke(std::string command, Json args) {
  val jsArgs = val::global("JSON").call<val>("parse", val(jsonStringify(args)));
  val answer = co_await async::awaitPromise(bridge_.call<val>("invoke", val(command), jsArgs));
  // When the command yields undefined, the answer is null JSON, since JSON.stringify(undefined)
  // gives no string to parse.
  if (answer.isUndefined()) co_return Json();
  val text = val::global("JSON").call<val>("stringify", answer);
  co_return jsonParse(text.as<std::string>());
}

std::function<void()> JsShellBridge::listen(std::string event, std::function<void()> handler) {
  // JavaScript holds only held.get(). The shared_ptr copy captured in the stopper keeps the
  // handler alive for as long as the stopper exists.
  auto held = std::make_shared<std::function<void()>>(std::move(handler));
  val stop =
      checked(brevane_shell_listen(bridge_.as_handle(), event.c_str(), callHandler, held.get()));
  // Calling the stopper twice is harmless. The second call finds held reset and returns, and stop
  // is only called if JavaScript returned a function.
  return [stop, held]() mutable {
    if (!held) return;
    if (stop.typeOf().as<std::string>() == "function") stop();
    held.reset();
  };
}

std::optional<std::string> BrowserLocalStorage::getItem(const std::string& key) {
  val value = checked(brevane_local_storage(0, key.c_str(), nullptr));
  // localStorage gives null for an absent key, which becomes nullopt.
  if (!value.isString()) return std::nullopt;
  return value.as<std::string>();
}

void BrowserLocalStorage::setItem(const std::string& key, const std::string& value) {
  checked(brevane_local_storage(1, key.c_str(), value.c_str()));
}

void BrowserLocalStorage::removeItem(const std::string& key) {
  checked(brevane_local_storage(2, key.c_str(), nullptr));
}

}  // namespace brevane::platform
#endif
