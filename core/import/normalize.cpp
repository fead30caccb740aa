/*
 * Text normalisation shared by the import parsers: one-time-code secrets taken from otpauth URIs,
 * dates turned into ISO strings, and duplicate keys built from title, username and host. Every
 * function here is independent and keeps no state.
 */
#include "import/normalize.h"

#include <cmath>

#include "text/js_date.h"
#include "text/unicode.h"
#include "text/url.h"

namespace brevane::import {
namespace {

// Only ASCII letters of the text are lowered, so the prefix must already be lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string removeWhitespace(std::string_view utf8) {
  std::u32string kept;
  // Works on code points so that every character isJsWhitespace accepts is removed, not just ASCII
  // spaces.
  for (char32_t cp : text::toCodePoints(utf8)) {
    if (!text::isJsWhitespace(cp)) kept.push_back(cp);
  }
  return text::fromCodePoints(kept);
}

}  // namespace

std::string normalizeTotpSecret(std::string_view value) {
  std::string trimmed = text::trim(value);
  if (trimmed.empty() || !startsWithIgnoringCase(trimmed, "otpauth://")) return trimmed;
  const auto url = text::parseUrl(trimmed);
  if (!url) return trimmed;
  for (const auto& [name, param] : text::parseSearchParams(url->search)) {
    // URLSearchParams.get returns the first "secret"; an empty one still counts.
    if (name == "secret") return text::toUpperCase(removeWhitespace(param));
  }
  return trimmed;
}

std::optional<std::string> toIsoTime(std::string_view text) {
  const auto ms = text::parseJsDate(text);
  if (!ms) return std::nullopt;
  return text::toIsoString(*ms);
}

std::optional<std::string> toIsoTime(double number) {
  // 1700000000 is taken as seconds and becomes 1700000000000 ms; a value above 10^12 is used as
  // is. An empty timeClip result gives nothing.
  const auto ms = text::timeClip(number > 1e12 ? number : number * 1000);
  if (!ms) return std::nullopt;
  return text::toIsoString(*ms);
}

std::optional<std::string> toIsoTime(const Json& value) {
  if (value.is_number()) return toIsoTime(value.get<double>());
  if (value.is_string()) return toIsoTime(std::string_view(value.get_ref<const std::string&>()));
  return std::nullopt;
}

std::string makeDedupeKey(std::string_view title, std::string_view username,
                          std::string_view host) {
  auto part = [](std::string_view s) { return text::toLowerCase(text::trim(s)); };
  return part(title) + DEDUPE_SEPARATOR + part(username) + DEDUPE_SEPARATOR + part(host);
}

bool isEmptyDedupeKey(std::string_view key) {
  std::string rest;
  const std::string_view sep = DEDUPE_SEPARATOR;
  // Drops every separator and tests what remains, so a key of three empty or blank parts counts as
  // empty.
  for (std::size_t i = 0; i < key.size();) {
    if (key.substr(i, sep.size()) == sep) {
      i += sep.size();
    } else {
      rest.push_back(key[i++]);
    }
  }
  return text::trim(rest).empty();
}

std::string originHost(std::string_view url) {
  const std::string trimmed = text::trim(url);
  if (trimmed.empty()) return "";
  const std::string candidate =
      trimmed.find("://") == std::string::npos ? "https://" + trimmed : trimmed;
  if (const auto parsed = text::parseUrl(candidate)) return text::toLowerCase(parsed->host);
  return text::toLowerCase(trimmed);
}

}  // namespace brevane::import
