#pragma once
// URL reading and URI component coding that match the browser built-ins (`new URL`,
// encodeURIComponent, decodeURIComponent, URLSearchParams), so text read here gives the
// same parts as in any browser-side client.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevane::text {

// The getters of a WHATWG URL object.
struct Url {
  std::string href;
  std::string protocol;  // "https:", lower-cased
  std::string username;
  std::string password;
  std::string host;  // hostname plus ":port" when the port is not the scheme's default
  std::string hostname;
  std::string port;
  std::string pathname;
  std::string search;  // "" or "?..."
  std::string hash;    // "" or "#..."
};

// nullopt exactly where `new URL(text)` throws (no base URL).
std::optional<Url> parseUrl(std::string_view text);

// JavaScript's encodeURIComponent (malformed UTF-8 is encoded as U+FFFD).
std::string encodeURIComponent(std::string_view text);
// JavaScript's decodeURIComponent; nullopt where it throws a URIError.
std::optional<std::string> decodeURIComponent(std::string_view text);

// Reading like URLSearchParams: a leading "?" dropped, "+" is a space, then percent-decoding.
std::vector<std::pair<std::string, std::string>> parseSearchParams(std::string_view query);
// Writing one name or value like URLSearchParams (space as "+", `*-._` kept).
std::string formEncode(std::string_view value);

}  // namespace brevane::text
