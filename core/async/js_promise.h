#pragma once
// WebAssembly only: JavaScript promises awaited from tasks, and tasks handed to JavaScript
// as promises. A promise is awaited through `.then` callbacks that resume the task, so no
// Asyncify is needed. A promise that never settles keeps its task suspended forever.
#ifdef __EMSCRIPTEN__
#include <emscripten/val.h>

#include <exception>
#include <functional>
#include <string>

#include "async/task.h"
#include "common/error.h"

namespace brevane::async {

// A JavaScript rejection seen from C++: the reason's `name` and `message`, and the reason
// itself.
class JsRejection : public Error {
 public:
  JsRejection(const std::string& name, const std::string& message, emscripten::val reason)
      : Error(message), name_(name), reason_(std::move(reason)) {}
  const char* name() const noexcept override { return name_.c_str(); }
  const emscripten::val& reason() const { return reason_; }

 private:
  std::string name_;
  emscripten::val reason_;
};

// Waits for `promise` (any value: a non-promise settles at once) and gives its value;
// raises JsRejection when it rejects.
Task<emscripten::val> awaitPromise(emscripten::val promise);

// Starts `task` and gives a Promise of its value. A failure rejects the promise with
// `toJsError(failure)`.
emscripten::val toPromise(Task<emscripten::val> task,
                          std::function<emscripten::val(std::exception_ptr)> toJsError);

}  // namespace brevane::async
#endif
