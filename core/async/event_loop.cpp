/*
 * Runs timers and I/O on one thread. Timers sit in a map keyed by due time then id, mirrored by an
 * id-to-due map so clearTimeout can rebuild the key. runReady fires due timers and polls busy
 * sources without blocking; waitForWork blocks, or in fake time moves the clock, until the next
 * timer or I/O. run, runUntil and advance alternate the two. Real wall time is steady time plus an
 * offset taken once at construction.
 */
#include "async/event_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace brevane::async {

namespace {
double steadyMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
double systemMs() {
  using namespace std::chrono;
  return std::floor(duration<double, std::milli>(system_clock::now().time_since_epoch()).count());
}
}  // namespace

EventLoop::EventLoop(Time time, double fakeStartMs)
    : time_(time), fakeNowMs_(fakeStartMs), realEpochOffsetMs_(systemMs() - steadyMs()) {}

double EventLoop::monotonicMs() const {
  return time_ == Time::Fake ? fakeNowMs_ : steadyMs();
}

double EventLoop::nowMs() {
  return time_ == Time::Fake ? fakeNowMs_ : std::floor(steadyMs() + realEpochOffsetMs_);
}

platform::TimerId EventLoop::setTimeout(double delayMs, std::function<void()> callback) {
  platform::TimerId id = nextId_++;
  // Delays of zero or less are due at once. Example: a delay of 5 at monotonic 100 gives the key
  // {105, id}, and equal due times run in id order.
  double due = monotonicMs() + (delayMs > 0 ? delayMs : 0);
  timers_.emplace(Key{due, id}, std::move(callback));
  dueById_.emplace(id, due);
  return id;
}

void EventLoop::clearTimeout(platform::TimerId id) {
  auto found = dueById_.find(id);
  if (found == dueById_.end()) return;
  timers_.erase(Key{found->second, id});
  dueById_.erase(found);
}

void EventLoop::addIoSource(IoSource& source) {
  io_.push_back(&source);
}

void EventLoop::removeIoSource(IoSource& source) {
  io_.erase(std::remove(io_.begin(), io_.end(), &source), io_.end());
}

bool EventLoop::ioBusy() const {
  return std::any_of(io_.begin(), io_.end(), [](IoSource* s) { return s->busy(); });
}

bool EventLoop::fireDueTimers() {
  // Only timers that existed when this pass began: a callback that schedules another
  // zero-delay timer cannot starve the loop.
  platform::TimerId limit = nextId_;
  double now = monotonicMs();
  bool ran = false;
  for (;;) {
    // Linear scan that skips ids at or above limit, so timers added during this pass wait even
    // when they are due first.
    auto next = std::find_if(timers_.begin(), timers_.end(),
                             [&](const auto& t) { return t.first.second < limit; });
    if (next == timers_.end() || next->first.first > now) break;
    // Moved out and erased before the call, so a callback may clear or add timers without touching
    // a live entry.
    auto callback = std::move(next->second);
    dueById_.erase(next->first.second);
    timers_.erase(next);
    callback();
    ran = true;
  }
  return ran;
}

void EventLoop::runReady() {
  for (;;) {
    bool ran = fireDueTimers();
    if (ioBusy()) {
      // Iterates a copy, since completed work may add or remove sources.
      for (IoSource* source : std::vector<IoSource*>(io_))
        if (source->busy()) source->wait(0);
    }
    // Repeats only while timers fire, because a callback may make other timers due; I/O alone does
    // not repeat.
    if (!ran) return;
  }
}

bool EventLoop::waitForWork() {
  std::optional<double> nextDue;
  if (!timers_.empty()) nextDue = timers_.begin()->first.first;
  if (ioBusy()) {
    int timeout = 1000;
    if (nextDue)
      timeout = static_cast<int>(std::clamp(std::ceil(*nextDue - steadyMs()), 0.0, 1000.0));
    // Fake time does not move while I/O is in flight; poll it in short real waits.
    if (time_ == Time::Fake) timeout = 10;
    for (IoSource* source : std::vector<IoSource*>(io_))
      if (source->busy()) source->wait(timeout);
    // Fake time jumps to the next timer only once all I/O is idle.
    if (time_ == Time::Fake && nextDue && !ioBusy()) fakeNowMs_ = std::max(fakeNowMs_, *nextDue);
    return true;
  }
  if (!nextDue) return false;
  if (time_ == Time::Fake) {
    fakeNowMs_ = std::max(fakeNowMs_, *nextDue);
  } else {
    double wait = *nextDue - steadyMs();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
  }
  return true;
}

void EventLoop::advance(double ms) {
  if (time_ != Time::Fake) throw Error("advance needs an event loop with fake time");
  double target = fakeNowMs_ + ms;
  runReady();
  // Steps to each due time in turn, so every callback sees nowMs equal to its own due time.
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    fakeNowMs_ = std::max(fakeNowMs_, timers_.begin()->first.first);
    runReady();
  }
  fakeNowMs_ = target;
  runReady();
}

void EventLoop::run() {
  for (;;) {
    runReady();
    if (!waitForWork()) return;
  }
}

void EventLoop::runUntil(const std::function<bool()>& done) {
  for (;;) {
    runReady();
    if (done()) return;
    if (!waitForWork()) {
      runReady();
      if (done()) return;
      throw Error("The event loop ran out of work before the task finished");
    }
  }
}

}  // namespace brevane::async
