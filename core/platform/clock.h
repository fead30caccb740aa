#pragma once
// Time and timers of the platform: the browser's Date.now/setTimeout in WebAssembly, the
// native event loop (real or fake time) elsewhere. Every callback runs on the one thread
// of the interface, never inside the call that scheduled it.
#include <cstdint>
#include <functional>

namespace brevane::platform {

using TimerId = std::uint64_t;

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC, like Date.now().
  virtual double nowMs() = 0;
  // Runs `callback` once after at least `delayMs` milliseconds (0 or less: as soon as the
  // loop is free). Returns an id for clearTimeout.
  virtual TimerId setTimeout(double delayMs, std::function<void()> callback) = 0;
  // Forgets a timer that has not fired yet; unknown or fired ids are ignored.
  virtual void clearTimeout(TimerId id) = 0;
};

}  // namespace brevane::platform
