/*
 * Reads the system clock as Unix-epoch milliseconds and formats such values as UTC ISO 8601 text
 * with a millisecond part.
 */
#include "clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace brevane::server {

std::int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoTime(std::int64_t millis) {
  std::int64_t seconds = millis / 1000;
  int ms = static_cast<int>(millis % 1000);
  // Division truncates toward zero, so −1 ms gives seconds 0 and ms −1; borrowing turns this into
  // −1 s and 999 ms, which formats as 1969-12-31T23:59:59.999Z.
  if (ms < 0) {
    ms += 1000;
    seconds -= 1;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

}  // namespace brevane::server
