#pragma once
// Checks a six-digit code against a Base32 TOTP secret (SHA-1, 30-second steps), through the
// core's one-time-code implementation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevane::server {

// The time step (30-second window) whose code equals `code`, among the step of `nowMillis`
// and one step either side; nothing when none matches.
std::optional<std::int64_t> matchTotpStep(const std::string& secretBase32, std::string_view code,
                                          std::int64_t nowMillis);

// The code for a time step, for tests and enrolment checks.
std::string totpCodeForStep(const std::string& secretBase32, std::int64_t step);

// A new random secret of 20 bytes in Base32 without padding.
std::string newTotpSecret();

}  // namespace brevane::server
