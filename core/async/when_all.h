#pragma once
// Many tasks in flight at once on one thread, waited for together.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "async/outcome.h"
#include "async/start.h"
#include "async/task.h"

namespace brevane::async {

namespace detail {

template <typename T>
struct AllState {
  explicit AllState(std::size_t n) : outcomes(n), remaining(n) {}
  std::vector<Outcome<T>> outcomes;
  std::size_t remaining;
  std::coroutine_handle<> waiter;
};

// Holds a plain pointer: the waiting frame keeps the state alive, and g++ 12 mishandles
// awaiter temporaries that own resources.
template <typename T>
struct AllFinished {
  AllState<T>* state;
  bool await_ready() const noexcept { return state->remaining == 0; }
  bool await_suspend(std::coroutine_handle<> waiter) noexcept {
    state->waiter = waiter;
    return true;
  }
  void await_resume() const noexcept {}
};

}  // namespace detail

// Starts every task at once and finishes when all of them have finished, with every
// outcome in the order of `tasks`. No failure cuts the wait short.
template <typename T>
Task<std::vector<Outcome<T>>> whenAllSettled(std::vector<Task<T>> tasks) {
  auto state = std::make_shared<detail::AllState<T>>(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    start<T>(std::move(tasks[i]), [state, i](Outcome<T> outcome) {
      state->outcomes[i] = std::move(outcome);
      if (--state->remaining == 0 && state->waiter) resumeHandle(state->waiter);
    });
  }
  co_await detail::AllFinished<T>{state.get()};
  co_return std::move(state->outcomes);
}

// Like whenAllSettled, but gives the values, or raises the failure of the first failed
// task in the order of `tasks` once all have finished (none is left running).
template <typename T>
Task<std::conditional_t<std::is_void_v<T>, void, std::vector<T>>> whenAll(
    std::vector<Task<T>> tasks) {
  std::vector<Outcome<T>> outcomes = co_await whenAllSettled<T>(std::move(tasks));
  for (auto& outcome : outcomes) {
    if (!outcome.ok()) std::rethrow_exception(outcome.error);
  }
  if constexpr (!std::is_void_v<T>) {
    std::vector<T> values;
    values.reserve(outcomes.size());
    for (auto& outcome : outcomes) values.push_back(std::move(outcome).get());
    co_return values;
  }
}

}  // namespace brevane::async
