#pragma once
// The native stand-in for the browser's event loop: one thread, timers, and I/O sources
// such as libcurl's multi handle. Tests drive it with fake time, where waiting for a timer
// moves the clock instead of sleeping, so timed behaviour runs instantly and the same way
// every time.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "async/outcome.h"
#include "async/start.h"
#include "async/task.h"
#include "common/error.h"
#include "platform/clock.h"

namespace brevane::async {

// Something the loop waits on besides timers.
class IoSource {
 public:
  virtual ~IoSource() = default;
  // True while operations are in flight.
  virtual bool busy() const = 0;
  // Waits at most `timeoutMs` for activity and completes whatever became ready.
  virtual void wait(int timeoutMs) = 0;
};

class EventLoop : public platform::Clock {
 public:
  enum class Time { Real, Fake };
  // Fake time starts at `fakeStartMs` (milliseconds since 1970) and moves only when `advance`
  // is called or the loop waits for a timer with no I/O in flight.
  explicit EventLoop(Time time = Time::Real, double fakeStartMs = 1'700'000'000'000.0);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  double nowMs() override;
  platform::TimerId setTimeout(double delayMs, std::function<void()> callback) override;
  void clearTimeout(platform::TimerId id) override;

  void addIoSource(IoSource& source);
  void removeIoSource(IoSource& source);

  // Runs every timer that is due, and I/O that is ready, without waiting.
  void runReady();
  // Fake time only: moves the clock forward by `ms`, running each timer at its due time in
  // order, and everything they make ready.
  void advance(double ms);
  // Runs until no timer is pending and no I/O is in flight.
  void run();
  // Runs until `done()` holds; raises when the loop runs out of work before that.
  void runUntil(const std::function<bool()>& done);

  // Starts `task` and runs the loop until it ends; gives its value or raises its failure.
  template <typename T>
  T runTask(Task<T> task) {
    // Shared, so that a task this call gave up on can still finish later safely.
    auto outcome = std::make_shared<std::optional<Outcome<T>>>();
    start<T>(std::move(task),
             [outcome](Outcome<T> result) { outcome->emplace(std::move(result)); });
    runUntil([&outcome] { return outcome->has_value(); });
    return std::move(**outcome).get();
  }

  std::size_t pendingTimers() const { return timers_.size(); }

 private:
  using Key = std::pair<double, platform::TimerId>;  // due time, then order of creation
  double monotonicMs() const;
  // Runs the timers due at `now`; true when at least one ran.
  bool fireDueTimers();
  bool ioBusy() const;
  // Waits for the next timer or I/O (moving fake time); false when there is nothing to wait for.
  bool waitForWork();

  Time time_;
  double fakeNowMs_;
  double realEpochOffsetMs_;
  platform::TimerId nextId_ = 1;
  std::map<Key, std::function<void()>> timers_;
  std::map<platform::TimerId, double> dueById_;
  std::vector<IoSource*> io_;
};

}  // namespace brevane::async
