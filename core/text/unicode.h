#pragma once
// Text rules that must match JavaScript's String built-ins, so that a value derived here
// equals the one any browser-side client derives from the same input.
#include <string>
#include <string_view>
#include <vector>

namespace brevane::text {

// Decodes UTF-8 leniently into code points (malformed sequences become U+FFFD).
std::u32string toCodePoints(std::string_view utf8);
std::string fromCodePoints(std::u32string_view cps);
void appendUtf8(std::string& out, char32_t cp);

// String.prototype.toLowerCase / toUpperCase: full mappings, Final_Sigma included.
std::string toLowerCase(std::string_view utf8);
std::string toUpperCase(std::string_view utf8);

// String.prototype.trim: Unicode white space and line terminators at both ends.
bool isJsWhitespace(char32_t cp);
std::string trim(std::string_view utf8);

// String.prototype.length: UTF-16 code units.
std::size_t utf16Length(std::string_view utf8);

}  // namespace brevane::text
