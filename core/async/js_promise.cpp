/*
 * Bridges tasks and JavaScript promises through two library functions: one registers a settle
 * callback with a context pointer, the other makes a promise together with its resolve and reject.
 * awaitPromise suspends on a PromiseWait held in its own frame; onSettled fills it in and resumes
 * the task, and a rejection reason becomes a JsRejection.
 */
#ifdef __EMSCRIPTEN__
#include "async/js_promise.h"

#include <memory>
#include <optional>

#include "async/start.h"

using emscripten::val;

// Provided by core/wasm/async.lib.js.
extern "C" {
void brevane_promise_then(emscripten::EM_VAL promise,
                          void (*settled)(void*, int, emscripten::EM_VAL), void* context);
emscripten::EM_VAL brevane_deferred();
}

namespace brevane::async {

namespace {

struct PromiseWait {
  std::coroutine_handle<> waiter;
  bool fulfilled = false;
  std::optional<val> result;
};

void onSettled(void* context, int fulfilled, emscripten::EM_VAL handle) {
  auto* wait = static_cast<PromiseWait*>(context);
  wait->fulfilled = fulfilled != 0;
  // take_ownership adopts the handle without adding a reference.
  wait->result.emplace(val::take_ownership(handle));
  resumeHandle(wait->waiter);
}

class PromiseAwaiter {
 public:
  explicit PromiseAwaiter(PromiseWait* wait, val* promise) : wait_(wait), promise_(promise) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> waiter) {
    wait_->waiter = waiter;
    brevane_promise_then(promise_->as_handle(), onSettled, wait_);
    return true;
  }
  void await_resume() const noexcept {}

 private:
  PromiseWait* wait_;
  val* promise_;
};

// Example: undefined gives "", and the number 3 gives "3" through String().
std::string textOf(const val& v) {
  if (v.isString()) return v.as<std::string>();
  if (v.isUndefined() || v.isNull()) return "";
  return val::global("String")(v).as<std::string>();
}

}  // namespace

Task<val> awaitPromise(val promise) {
  PromiseWait wait;
  co_await PromiseAwaiter(&wait, &promise);
  val result = std::move(*wait.result);
  if (wait.fulfilled) co_return result;
  // A reason that is not an object, such as the string "boom", gives the name Error and the
  // message boom; an object with an empty name also gets Error.
  bool isObject = result.typeOf().as<std::string>() == "object" && !result.isNull();
  std::string name = isObject ? textOf(result["name"]) : "Error";
  std::string message = isObject ? textOf(result["message"]) : textOf(result);
  throw JsRejection(name.empty() ? "Error" : name, message, result);
}

val toPromise(Task<val> task, std::function<val(std::exception_ptr)> toJsError) {
  val deferred = val::take_ownership(brevane_deferred());
  // The deferred and toJsError are copied into the callback, so they live until the task ends.
  start<val>(std::move(task), [deferred, toJsError = std::move(toJsError)](Outcome<val> outcome) {
    if (outcome.ok()) {
      deferred["resolve"](*outcome.value);
    } else {
      deferred["reject"](toJsError(outcome.error));
    }
  });
  return deferred["promise"];
}

}  // namespace brevane::async
#endif
