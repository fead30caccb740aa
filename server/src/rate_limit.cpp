/*
 * Counts attempts per key in fixed one-minute windows, all under one mutex. hit starts a fresh
 * window when the old one is empty or a minute old, and refuses without counting once perMinute_ ×
 * scale is reached. prune drops finished windows at most about once a minute.
 */
#include "rate_limit.h"

namespace brevane::server {

namespace {
constexpr auto kWindow = std::chrono::seconds(60);
}

std::optional<int> RateLimiter::hit(const std::string& key, int scale) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  if (now - lastPrune_ > kWindow) prune(now);
  auto& w = windows_[key];
  if (w.count == 0 || now - w.start >= kWindow) {
    w.start = now;
    w.count = 0;
  }
  if (w.count >= perMinute_ * scale) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(w.start + kWindow - now).count();
    // The answer is whole seconds left plus one, and never below 1. With 20.4 s left the cast
    // gives 20, so the answer is 21; with 0.4 s left the cast gives 0, so the answer is 1.
    return static_cast<int>(left < 1 ? 1 : left + 1);
  }
  ++w.count;
  return std::nullopt;
}

void RateLimiter::prune(Clock::time_point now) {
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (now - it->second.start >= kWindow)
      it = windows_.erase(it);
    else
      ++it;
  }
  lastPrune_ = now;
}

}  // namespace brevane::server
