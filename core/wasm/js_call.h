#pragma once
// Calls into objects the page hands in (storages, clipboards, listeners) without ever letting
// a JavaScript exception unwind C++ frames: vault.lib.js catches it and C++ rethrows it as
// an Error.
#include <emscripten/val.h>

#include <string>
#include <utility>

#include "async/js_promise.h"
#include "async/task.h"
#include "binding_util.h"

extern "C" emscripten::EM_VAL brevane_js_call(emscripten::EM_VAL target, const char* name,
                                              emscripten::EM_VAL args);

namespace brevane::wasm {

class JsCallError : public Error {
 public:
  explicit JsCallError(const val& error)
      : Error(error["message"].isString() ? error["message"].as<std::string>()
                                          : std::string("JavaScript call failed")) {}
};

// target[name](...args), or target(...args) when name is empty.
inline val callJsWith(const val& target, const char* name, const val& args) {
  val outcome = val::take_ownership(brevane_js_call(target.as_handle(), name, args.as_handle()));
  if (!outcome["ok"].as<bool>()) throw JsCallError(outcome["error"]);
  return outcome["value"];
}

template <typename... A>
val callJs(const val& target, const char* name, A&&... a) {
  val args = val::array();
  (args.call<void>("push", val(std::forward<A>(a))), ...);
  return callJsWith(target, name, args);
}

// The same for methods that may answer a promise: its value, or its rejection as an Error.
inline async::Task<val> callJsAsync(val target, const char* name, val args) {
  val result = callJsWith(target, name, args);
  co_return co_await async::awaitPromise(result);
}

}  // namespace brevane::wasm
