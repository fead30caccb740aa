#pragma once
// Renders values the way JavaScript's String(x) and JSON.stringify do, so that messages
// and serialised records match byte for byte what a browser-side client produces.
#include <nlohmann/json.hpp>
#include <string>

namespace brevane {

using Json = nlohmann::ordered_json;

// String(n) for a JSON number.
std::string jsNumberToString(double n);
// String(v) for a JSON value as a message shows it: a text as itself, a number in
// decimal, anything else as JavaScript would print it.
std::string jsValueToString(const Json& v);
// JSON.stringify with no indentation.
std::string jsonStringify(const Json& v);
// JSON.parse; raises brevane::Error with the reader's message on a syntax error.
Json jsonParse(std::string_view text);
// A JSON value that is the number 1 (1, 1.0, 1e0).
bool isNumberEqual(const Json& v, double n);

}  // namespace brevane
