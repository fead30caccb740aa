/*
 * Derives a field kind and a display label from a column or field name. guessFieldKind lowercases
 * the name and runs substring groups in a fixed order, so an earlier kind wins. humanizeLabel
 * turns separator runs into spaces and capitalises the first character.
 */
#include "import/field_kind.h"

#include <initializer_list>

#include "text/unicode.h"

namespace brevane::import {
namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

// The same set of characters a JavaScript regex '.' refuses to match.
bool isLineTerminator(char32_t cp) {
  return cp == U'\n' || cp == U'\r' || cp == 0x2028 || cp == 0x2029;
}

// /one.?time/: "one" and "time" with at most one character (not a line break) between.
bool hasOneTime(std::string_view lower) {
  // Works on code points, so the gap may be any one character, such as an en dash, not just one
  // byte.
  const std::u32string cps = text::toCodePoints(lower);
  const std::u32string one = U"one", time = U"time";
  // Every occurrence of "one" is tried. "onetime", "one-time" and "one time" match; "one  time"
  // with two spaces does not.
  for (std::size_t at = cps.find(one); at != std::u32string::npos; at = cps.find(one, at + 1)) {
    const std::size_t after = at + one.size();
    if (cps.compare(after, time.size(), time) == 0) return true;
    if (after < cps.size() && !isLineTerminator(cps[after]) &&
        cps.compare(after + 1, time.size(), time) == 0)
      return true;
  }
  return false;
}

}  // namespace

std::string guessFieldKind(std::string_view label) {
  const std::string lower = text::toLowerCase(label);
  const std::string_view l = lower;
  // Order decides the kind. "API key" ends with "key" and is concealed, "password url" is
  // concealed rather than url, and "Email OTP" is email rather than totp.
  if (containsAny(l, {"password", "secret", "pin", "cvv", "private key", "token", "passphrase"}) ||
      l.ends_with("key"))
    return "concealed";
  if (containsAny(l, {"url", "website", "link", "uri"})) return "url";
  if (containsAny(l, {"email", "e-mail"})) return "email";
  if (containsAny(l, {"otp", "totp", "authenticator"}) || hasOneTime(l)) return "totp";
  if (containsAny(l, {"date", "expiry", "expires", "birth", "issued", "valid"})) return "date";
  if (containsAny(l, {"note", "notes", "description", "address"})) return "multiline";
  return "text";
}

std::string humanizeLabel(std::string_view column) {
  std::string spaced;
  bool inRun = false;
  for (char c : column) {
    // "first__name" becomes "first name" because a run of separators adds only one space.
    if (c == '_' || c == '-') {
      if (!inRun) spaced.push_back(' ');
      inRun = true;
    } else {
      spaced.push_back(c);
      inRun = false;
    }
  }
  std::u32string cps = text::toCodePoints(text::trim(spaced));
  // A column made only of separators or spaces leaves nothing.
  if (cps.empty()) return "Field";
  // Like charAt(0).toUpperCase(): a character outside the BMP is half a surrogate pair in
  // JavaScript and stays as it is.
  std::string first = text::fromCodePoints(cps.substr(0, 1));
  if (cps[0] <= 0xFFFF) first = text::toUpperCase(first);
  return first + text::fromCodePoints(std::u32string_view(cps).substr(1));
}

}  // namespace brevane::import
