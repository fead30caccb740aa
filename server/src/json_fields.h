#pragma once
// Reading request bodies: every field is type-checked and bounded, and a failure names the
// field so that a caller sees what to fix.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/js_format.h"

namespace brevane::server {

// Parses a request body that must be a JSON object (an empty body counts as {}).
Json parseBodyObject(std::string_view body);

std::string requireString(const Json& body, const char* field, std::size_t maxBytes,
                          bool allowEmpty = false);
std::optional<std::string> optionalString(const Json& body, const char* field,
                                          std::size_t maxBytes);
std::int64_t requireInteger(const Json& body, const char* field, std::int64_t min,
                            std::int64_t max);
std::optional<std::int64_t> optionalInteger(const Json& body, const char* field, std::int64_t min,
                                            std::int64_t max);
bool requireBoolean(const Json& body, const char* field);
std::optional<bool> optionalBoolean(const Json& body, const char* field);
const Json& requireObject(const Json& body, const char* field);

// A serialised sealed envelope: JSON text of an object with `v`, `alg`, `n`, `ct`.
std::string requireEnvelopeText(const Json& body, const char* field, std::size_t maxBytes);

// Query parameters: a decimal integer within bounds, or the default when absent.
std::int64_t queryInteger(const std::string& text, const char* name, std::int64_t min,
                          std::int64_t max);

}  // namespace brevane::server
