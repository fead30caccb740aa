#pragma once
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace brevane::server {

// Fixed one-minute windows per key ("login|addr:1.2.3.4", "login|email:a@b.c"): at most
// `perMinute` × `scale` attempts in a window. Memory is bounded by dropping finished windows.
class RateLimiter {
 public:
  explicit RateLimiter(int perMinute) : perMinute_(perMinute) {}
  // Counts one attempt; answers the seconds to wait when the key is over its limit.
  std::optional<int> hit(const std::string& key, int scale = 1);

 private:
  using Clock = std::chrono::steady_clock;
  struct Window {
    Clock::time_point start;
    int count = 0;
  };
  void prune(Clock::time_point now);

  int perMinute_;
  std::mutex mutex_;
  std::unordered_map<std::string, Window> windows_;
  Clock::time_point lastPrune_ = Clock::now();
};

}  // namespace brevane::server
