#pragma once
#include <cstdint>
#include <string>

namespace brevane::server {

// Milliseconds since the Unix epoch: every time the server stores or compares.
std::int64_t nowMillis();

// ISO 8601 UTC with milliseconds, e.g. "2026-12-16T12:00:00.000Z".
std::string isoTime(std::int64_t millis);

}  // namespace brevane::server
