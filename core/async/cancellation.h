#pragma once
// Cancellation in the manner of AbortController/AbortSignal: a source cancels, tokens
// handed to operations observe it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "common/error.h"

namespace brevane::async {

// The failure of an operation stopped through its token.
class AbortError : public Error {
 public:
  AbortError() : Error("This operation was aborted") {}
  const char* name() const noexcept override { return "AbortError"; }
};

namespace detail {
struct CancellationState {
  bool cancelled = false;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
};
}  // namespace detail

// Keeps a cancellation callback registered; unregisters it when destroyed.
class CancellationRegistration {
 public:
  CancellationRegistration() = default;
  CancellationRegistration(std::weak_ptr<detail::CancellationState> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}
  CancellationRegistration(CancellationRegistration&& other) noexcept { *this = std::move(other); }
  CancellationRegistration& operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~CancellationRegistration() { reset(); }
  void reset() {
    if (auto state = state_.lock()) state->callbacks.erase(id_);
    state_.reset();
    id_ = 0;
  }

 private:
  std::weak_ptr<detail::CancellationState> state_;
  std::uint64_t id_ = 0;
};

// What an operation receives. A default token is never cancelled.
class CancellationToken {
 public:
  CancellationToken() = default;
  explicit CancellationToken(std::shared_ptr<detail::CancellationState> state)
      : state_(std::move(state)) {}

  bool cancellable() const { return static_cast<bool>(state_); }
  bool cancelled() const { return state_ && state_->cancelled; }
  void throwIfCancelled() const {
    if (cancelled()) throw AbortError();
  }
  // Calls `callback` once when the source cancels (not when already cancelled: check
  // `cancelled` first). The callback runs inside `cancel`, so it should only schedule work.
  [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const {
    if (!state_ || state_->cancelled) return {};
    std::uint64_t id = state_->nextId++;
    state_->callbacks.emplace(id, std::move(callback));
    return CancellationRegistration(state_, id);
  }

 private:
  std::shared_ptr<detail::CancellationState> state_;
};

class CancellationSource {
 public:
  CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}
  CancellationToken token() const { return CancellationToken(state_); }
  bool cancelled() const { return state_->cancelled; }
  // Cancels once; later calls do nothing.
  void cancel() {
    if (state_->cancelled) return;
    state_->cancelled = true;
    auto callbacks = std::move(state_->callbacks);
    state_->callbacks.clear();
    for (auto& [id, callback] : callbacks) callback();
  }

 private:
  std::shared_ptr<detail::CancellationState> state_;
};

}  // namespace brevane::async
