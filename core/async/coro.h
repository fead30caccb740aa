/*
 * When the standard header exists it is used as is; otherwise the traits, handles and suspend
 * types below stand in under namespace std, so Task, start and the awaiters compile the same
 * against either. The typed handle adds only promise conversion on top of the untyped one, whose
 * single field is the frame address every builtin takes.
 */
#pragma once
// The C++20 coroutine vocabulary on both toolchains. g++ ships <coroutine>; the libc++ of
// Emscripten 3.1.6 has only <experimental/coroutine>, whose types clang refuses to mix with
// std::, so there the few types the core needs are defined over clang's builtins.
#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <cstddef>
#include <memory>
#include <type_traits>

namespace brevane::async::coro_detail {
// Empty unless R declares promise_type, so coroutine_traits for any other return type has no
// promise_type and cannot back a coroutine.
template <class R, class = void>
struct PromiseOf {};
template <class R>
struct PromiseOf<R, std::void_t<typename R::promise_type> > {
  using promise_type = typename R::promise_type;
};
}  // namespace brevane::async::coro_detail

namespace std {

template <class R, class... Args>
struct coroutine_traits : brevane::async::coro_detail::PromiseOf<R> {};

template <class Promise = void>
struct coroutine_handle;

template <>
struct coroutine_handle<void> {
  constexpr coroutine_handle() noexcept = default;
  constexpr coroutine_handle(nullptr_t) noexcept {}
  static coroutine_handle from_address(void* address) noexcept {
    coroutine_handle h;
    h.frame_ = address;
    return h;
  }
  void* address() const noexcept { return frame_; }
  explicit operator bool() const noexcept { return frame_ != nullptr; }
  void operator()() const { resume(); }
  void resume() const { __builtin_coro_resume(frame_); }
  void destroy() const { __builtin_coro_destroy(frame_); }
  bool done() const { return __builtin_coro_done(frame_); }

 protected:
  void* frame_ = nullptr;
};

template <class Promise>
struct coroutine_handle : coroutine_handle<> {
  constexpr coroutine_handle() noexcept = default;
  constexpr coroutine_handle(nullptr_t) noexcept {}
  static coroutine_handle from_address(void* address) noexcept {
    coroutine_handle h;
    h.frame_ = address;
    return h;
  }
  static coroutine_handle from_promise(Promise& promise) noexcept {
    coroutine_handle h;
    // A final argument of true maps a promise address to its frame address; promise() below passes
    // false to go the other way.
    h.frame_ = __builtin_coro_promise(std::addressof(promise), alignof(Promise), true);
    return h;
  }
  Promise& promise() const {
    return *static_cast<Promise*>(__builtin_coro_promise(frame_, alignof(Promise), false));
  }
};

// Task's initial_suspend returns this, so a task does not run until it is awaited.
struct suspend_always {
  constexpr bool await_ready() const noexcept { return false; }
  constexpr void await_suspend(coroutine_handle<>) const noexcept {}
  constexpr void await_resume() const noexcept {}
};

// The detached coroutine behind start() uses this both to run at once and to free its frame when
// it ends.
struct suspend_never {
  constexpr bool await_ready() const noexcept { return true; }
  constexpr void await_suspend(coroutine_handle<>) const noexcept {}
  constexpr void await_resume() const noexcept {}
};

}  // namespace std
#endif
