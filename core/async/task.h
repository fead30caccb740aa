#pragma once
// A lazily started coroutine on one thread. The awaiting coroutine starts it and gets its
// value, or its failure raised again. Tasks never resume each other through symmetric
// transfer: WebAssembly builds lack tail calls, so every resumption goes through one
// out-of-line function instead.
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "async/coro.h"

namespace brevane::async {

// Resumes a suspended coroutine. Defined out of line so no compiler can turn it into a
// tail call.
void resumeHandle(std::coroutine_handle<> handle);

template <typename T = void>
class Task;

namespace detail {

class PromiseBase {
 public:
  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> self) noexcept {
      PromiseBase& promise = self.promise();
      promise.done_ = true;
      if (promise.awaiterSuspended_) {
        // The awaiter may destroy this frame; nothing here is touched afterwards.
        std::coroutine_handle<> continuation = promise.continuation_;
        resumeHandle(continuation);
      }
      return true;
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error_ = std::current_exception(); }

  // Starts the task on behalf of `awaiter`; true when the awaiter must stay suspended
  // because the task did not finish synchronously.
  bool startFor(std::coroutine_handle<> self, std::coroutine_handle<> awaiter) {
    continuation_ = awaiter;
    resumeHandle(self);
    if (done_) return false;
    awaiterSuspended_ = true;
    return true;
  }
  bool done() const { return done_; }
  void rethrowIfFailed() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::coroutine_handle<> continuation_;
  std::exception_ptr error_;
  bool done_ = false;
  bool awaiterSuspended_ = false;
};

template <typename T>
class Promise : public PromiseBase {
 public:
  Task<T> get_return_object() noexcept;
  template <typename U>
  void return_value(U&& value) {
    value_.emplace(std::forward<U>(value));
  }
  T take() {
    rethrowIfFailed();
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
};

template <>
class Promise<void> : public PromiseBase {
 public:
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() { rethrowIfFailed(); }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool valid() const { return static_cast<bool>(handle_); }

  struct Awaiter {
    Handle handle;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiter) {
      return handle.promise().startFor(handle, awaiter);
    }
    T await_resume() { return handle.promise().take(); }
  };
  // A task is awaited once, as an rvalue: `co_await std::move(task)` or `co_await f()`.
  Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

 private:
  void reset() {
    if (handle_) std::exchange(handle_, {}).destroy();
  }
  Handle handle_;
};

namespace detail {
template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

}  // namespace brevane::async
