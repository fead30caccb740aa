#pragma once
// Normalisation that every import source applies to the values it reads.
#include <optional>
#include <string>
#include <string_view>

#include "common/js_format.h"

namespace brevane::import {

// Separates the parts of a duplicate key: U+241F (symbol for unit separator).
inline constexpr char DEDUPE_SEPARATOR[] = "\xE2\x90\x9F";

// A one-time-code secret: the upper-cased, space-free "secret" parameter of an otpauth://
// URI, else the trimmed text.
std::string normalizeTotpSecret(std::string_view value);

// ISO 8601 (UTC, milliseconds) of a date text, or nothing when it does not read as a date.
std::optional<std::string> toIsoTime(std::string_view text);
// Of a number: above 10^12 milliseconds, otherwise seconds since the epoch.
std::optional<std::string> toIsoTime(double number);
// Of a JSON value: text and numbers as above; anything else gives nothing.
std::optional<std::string> toIsoTime(const Json& value);
inline std::optional<std::string> toIsoTime(const std::string& text) {
  return toIsoTime(std::string_view(text));
}
inline std::optional<std::string> toIsoTime(const char* text) {
  return toIsoTime(std::string_view(text));
}

// title, username and host, each trimmed and lower-cased, joined by U+241F.
std::string makeDedupeKey(std::string_view title, std::string_view username, std::string_view host);
// True when nothing but separators and white space is left: such keys never match.
bool isEmptyDedupeKey(std::string_view key);

// The lower-cased host (with port) of a web address, "https://" assumed when the text has
// no "://"; the trimmed, lower-cased text when it is not a URL.
std::string originHost(std::string_view url);

}  // namespace brevane::import
