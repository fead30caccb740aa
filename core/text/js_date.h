#pragma once
// Dates read and written the way JavaScript's Date does, so a timestamp taken from an
// import file or a server answer gives the same instant here as in a browser.
#include <optional>
#include <string>
#include <string_view>

namespace brevane::text {

// Milliseconds since 1970-01-01T00:00:00Z of `new Date(text)`, or nothing where the Date
// would be invalid. Reads the ISO 8601 forms of the language (date-only forms are UTC,
// date-times without a zone are local time) and, like V8, the legacy forms: RFC 2822 /
// toString()/toUTCString() texts ("Tue, 15 Nov 1994 08:12:31 GMT"), month names
// ("Nov 15 1994", "15 November 1994 8:12 pm"), "MM/DD/YYYY", "YYYY/MM/DD" and
// "YYYY-MM-DD HH:MM[:SS]" (local), with time zones "Z", "UT", "UTC", "GMT", "EST", "EDT",
// "CST", "CDT", "MST", "MDT", "PST", "PDT" and "+hh:mm" / "+hhmm" / "GMT+h" offsets.
std::optional<double> parseJsDate(std::string_view text);

// `new Date(ms)` validity: a finite time within ±8.64e15 ms, truncated to whole ms.
std::optional<double> timeClip(double ms);

// Date.prototype.toISOString of a valid time: "YYYY-MM-DDTHH:MM:SS.sssZ" (years outside
// 0..9999 as "+YYYYYY"/"-YYYYYY").
std::string toIsoString(double ms);

}  // namespace brevane::text
