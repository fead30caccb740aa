/*
 * Implements Clock on Emscripten. Each timer is a heap Pending record stored in pending_ under its
 * TimerId, and its raw pointer is the context that browser setTimeout hands back to fire(). fire()
 * removes the record through clearTimeout and then runs the callback.
 */
#ifdef __EMSCRIPTEN__
#include "platform/browser_clock.h"

#include <emscripten/eventloop.h>
#include <emscripten/html5.h>

namespace brevane::platform {

namespace {
void fire(void* context) {
  auto* pending = static_cast<BrowserClock::Pending*>(context);
  // The callback is moved out first, because clearTimeout erases and destroys the Pending that
  // holds it.
  std::function<void()> callback = std::move(pending->callback);
  // Forget the timer before running it: the callback may schedule or clear others.
  pending->clock->clearTimeout(pending->id);
  callback();
}
}  // namespace

BrowserClock::~BrowserClock() {
  // Cancels every outstanding browser timer, so fire never receives a pointer to a freed Pending.
  for (auto& [id, pending] : pending_) emscripten_clear_timeout(pending->jsId);
}

double BrowserClock::nowMs() {
  return emscripten_date_now();
}

TimerId BrowserClock::setTimeout(double delayMs, std::function<void()> callback) {
  TimerId id = nextId_++;
  auto pending = std::make_unique<Pending>(Pending{this, id, 0, std::move(callback)});
  // Negative delays are clamped to 0.
  pending->jsId = emscripten_set_timeout(fire, delayMs > 0 ? delayMs : 0, pending.get());
  pending_.emplace(id, std::move(pending));
  return id;
}

void BrowserClock::clearTimeout(TimerId id) {
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  emscripten_clear_timeout(found->second->jsId);
  pending_.erase(found);
}

}  // namespace brevane::platform
#endif
