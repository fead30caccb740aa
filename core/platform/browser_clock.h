/*
 * Declares the Emscripten Clock, which keeps one Pending record per live timer.
 */
#pragma once
// WebAssembly only: Date.now and the browser's setTimeout/clearTimeout.
#ifdef __EMSCRIPTEN__
#include <map>
#include <memory>

#include "platform/clock.h"

namespace brevane::platform {

class BrowserClock : public Clock {
 public:
  BrowserClock() = default;
  BrowserClock(const BrowserClock&) = delete;
  BrowserClock& operator=(const BrowserClock&) = delete;
  ~BrowserClock() override;

  double nowMs() override;
  TimerId setTimeout(double delayMs, std::function<void()> callback) override;
  void clearTimeout(TimerId id) override;

  // Heap-allocated so the pointer given to the browser stays valid while the map changes; clock
  // and id let fire remove it.
  struct Pending {
    BrowserClock* clock;
    TimerId id;
    long jsId = 0;
    std::function<void()> callback;
  };

 private:
  // Ids start at 1 and only grow, so a fired id is never reused.
  TimerId nextId_ = 1;
  std::map<TimerId, std::unique_ptr<Pending>> pending_;
};

}  // namespace brevane::platform
#endif
