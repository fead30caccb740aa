/*
 * Timed waits built on a platform clock. The awaiter lives in the suspended coroutine's frame and
 * registers a timer and, when the token is cancellable, a cancel callback. Whichever fires first
 * decides whether await_resume raises AbortError.
 */
#include "async/sleep.h"

namespace brevane::async {

namespace {

class TimerAwaiter {
 public:
  TimerAwaiter(platform::Clock& clock, double delayMs, CancellationToken token)
      : clock_(clock), delayMs_(delayMs), token_(std::move(token)) {}

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> waiter) {
    timer_ = clock_.setTimeout(delayMs_, [this, waiter] {
      // Drops the cancel callback, so a later cancel cannot clear a spent timer or resume twice.
      registration_.reset();
      resumeHandle(waiter);
    });
    registration_ = token_.onCancel([this, waiter] {
      // Resume from the loop, not inside the caller of cancel().
      clock_.clearTimeout(timer_);
      aborted_ = true;
      timer_ = clock_.setTimeout(0, [waiter] { resumeHandle(waiter); });
    });
    return true;
  }
  void await_resume() const {
    if (aborted_) throw AbortError();
  }

 private:
  platform::Clock& clock_;
  double delayMs_;
  CancellationToken token_;
  CancellationRegistration registration_;
  platform::TimerId timer_ = 0;
  bool aborted_ = false;
};

}  // namespace

Task<void> sleepFor(platform::Clock& clock, double delayMs, CancellationToken token) {
  token.throwIfCancelled();
  // A named awaiter: g++ 12 mishandles awaiter temporaries that own resources.
  TimerAwaiter timer(clock, delayMs, std::move(token));
  co_await timer;
}

Task<void> yieldTurn(platform::Clock& clock) {
  // An empty token never cancels, so this is only a zero-delay timer.
  co_await TimerAwaiter(clock, 0, {});
}

}  // namespace brevane::async
