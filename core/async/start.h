#pragma once
// Starting a task that nobody awaits: the top of every chain of tasks (a button handler, a
// timer, a JavaScript call, a test).
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "async/outcome.h"
#include "async/task.h"

namespace brevane::async {

namespace detail {
// A coroutine that runs at once and frees itself when it ends.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    // `start` catches everything itself; a failure here is a broken handler.
    void unhandled_exception() noexcept { std::terminate(); }
  };
};
}  // namespace detail

// Runs `task` now, up to its first suspension, and hands its outcome to `onDone` exactly
// once when it ends. `onDone` must not throw.
template <typename T>
detail::Detached start(Task<T> task, std::function<void(Outcome<T>)> onDone) {
  Outcome<T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      outcome.value.emplace(co_await std::move(task));
    }
  } catch (...) {
    outcome.error = std::current_exception();
  }
  onDone(std::move(outcome));
}

}  // namespace brevane::async
