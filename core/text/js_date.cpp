/*
 * Turns date text into milliseconds since the epoch, and milliseconds back into ISO text.
 * parseJsDate decodes UTF-8 to code points, and a one-token-lookahead Tokenizer feeds parseFields.
 * parseFields first tries the strict ISO reader, then runs a looser loop that fills three
 * composers for date, time and zone. The composers check and order their parts into Fields, which
 * makeDay and the time of day turn into an instant, shifted by the zone offset or by the local
 * clock. toIsoString goes back through civilFromDays.
 */
#include "text/js_date.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>

#include "text/unicode.h"

// A port of the rules of V8's date parser (the ES5 ISO reader, then the legacy reader for
// everything else), so texts read here give the same instant as `new Date(text)` in Node
// and Chromium.
namespace brevane::text {
namespace {

// Marks "not set" in the composers; parsed numbers keep at most nine digits, so none reaches this
// value.
constexpr int kNone = std::numeric_limits<int>::max();
// Largest instant kept, 100,000,000 days either side of the epoch.
constexpr double kMaxTimeMs = 8.64e15;
constexpr double kMsPerDay = 86400000.0;

bool between(int x, int lo, int hi) {
  return x >= lo && x <= hi;
}
bool isMonth(int x) {
  return between(x, 1, 12);
}
bool isDay(int x) {
  return between(x, 1, 31);
}
bool isHour(int x) {
  return between(x, 0, 23);
}
bool isMinute(int x) {
  return between(x, 0, 59);
}
bool isSecond(int x) {
  return between(x, 0, 59);
}
// Allows 0 to 12, so "12 am" and "0 pm" pass before the hour is folded.
bool isHour12(int x) {
  return between(x, 0, 12);
}
bool isMillisecond(int x) {
  return between(x, 0, 999);
}

enum class KeywordType { Invalid, MonthName, AmPm, TimeZoneName, TimeSeparator };

// prefix holds the first three lowercase letters, zero-padded for shorter words; value is a month
// number, hours added by am/pm, or a zone offset in hours.
struct Keyword {
  char prefix[3];
  KeywordType type;
  int value;
};

// Lookup stops at the Invalid entry, which is also what an unmatched word becomes. Example: "PST"
// gives a zone of -8 hours and "t" the date-time separator.
constexpr std::array<Keyword, 28> kKeywords = {{
    {{'j', 'a', 'n'}, KeywordType::MonthName, 1},
    {{'f', 'e', 'b'}, KeywordType::MonthName, 2},
    {{'m', 'a', 'r'}, KeywordType::MonthName, 3},
    {{'a', 'p', 'r'}, KeywordType::MonthName, 4},
    {{'m', 'a', 'y'}, KeywordType::MonthName, 5},
    {{'j', 'u', 'n'}, KeywordType::MonthName, 6},
    {{'j', 'u', 'l'}, KeywordType::MonthName, 7},
    {{'a', 'u', 'g'}, KeywordType::MonthName, 8},
    {{'s', 'e', 'p'}, KeywordType::MonthName, 9},
    {{'o', 'c', 't'}, KeywordType::MonthName, 10},
    {{'n', 'o', 'v'}, KeywordType::MonthName, 11},
    {{'d', 'e', 'c'}, KeywordType::MonthName, 12},
    {{'a', 'm', 0}, KeywordType::AmPm, 0},
    {{'p', 'm', 0}, KeywordType::AmPm, 12},
    {{'u', 't', 0}, KeywordType::TimeZoneName, 0},
    {{'u', 't', 'c'}, KeywordType::TimeZoneName, 0},
    {{'z', 0, 0}, KeywordType::TimeZoneName, 0},
    {{'g', 'm', 't'}, KeywordType::TimeZoneName, 0},
    {{'c', 'd', 't'}, KeywordType::TimeZoneName, -5},
    {{'c', 's', 't'}, KeywordType::TimeZoneName, -6},
    {{'e', 'd', 't'}, KeywordType::TimeZoneName, -4},
    {{'e', 's', 't'}, KeywordType::TimeZoneName, -5},
    {{'m', 'd', 't'}, KeywordType::TimeZoneName, -6},
    {{'m', 's', 't'}, KeywordType::TimeZoneName, -7},
    {{'p', 'd', 't'}, KeywordType::TimeZoneName, -7},
    {{'p', 's', 't'}, KeywordType::TimeZoneName, -8},
    {{'t', 0, 0}, KeywordType::TimeSeparator, 0},
    {{0, 0, 0}, KeywordType::Invalid, 0},
}};

struct Token {
  enum class Tag { Invalid, Unknown, Number, Symbol, WhiteSpace, Keyword, End } tag = Tag::Unknown;
  // length counts every digit, leading zeros included, so "0005" has value 5 and length 4; the
  // fixed-length checks rely on this.
  int value = 0;   // number value, symbol character or keyword value
  int length = 0;  // digits of a number, letters of a word
  KeywordType keyword = KeywordType::Invalid;

  bool isNumber() const { return tag == Tag::Number; }
  bool isFixedLengthNumber(int n) const { return isNumber() && length == n; }
  bool isSymbol(char c) const { return tag == Tag::Symbol && value == c; }
  bool isSign() const { return isSymbol('+') || isSymbol('-'); }
  // Meaningful only for a sign symbol; anything but '+' reads as -1.
  int sign() const { return value == '+' ? 1 : -1; }
  bool isEnd() const { return tag == Tag::End; }
  bool isWhiteSpace() const { return tag == Tag::WhiteSpace; }
  bool isKeyword() const { return tag == Tag::Keyword; }
  bool isKeywordType(KeywordType t) const { return isKeyword() && keyword == t; }
  // Only the single letter z has length 1 and a zero offset among zone names.
  bool isKeywordZ() const {
    return isKeywordType(KeywordType::TimeZoneName) && length == 1 && value == 0;
  }
  static Token make(Tag tag, int value = 0, int length = 0) {
    Token t;
    t.tag = tag;
    t.value = value;
    t.length = length;
    return t;
  }
};

class Tokenizer {
 public:
  // next_ always holds the token peek returns, scanned one step ahead.
  explicit Tokenizer(std::u32string_view text) : text_(text) { next_ = scan(); }
  Token next() {
    Token t = next_;
    next_ = scan();
    return t;
  }
  const Token& peek() const { return next_; }
  bool skipSymbol(char c) {
    if (next_.isSymbol(c)) {
      next();
      return true;
    }
    return false;
  }

 private:
  // Returns 0 past the end, which stops the parenthesis loop.
  char32_t ch() const { return pos_ < text_.size() ? text_[pos_] : 0; }
  bool atEnd() const { return pos_ >= text_.size(); }
  bool isDigit() const { return !atEnd() && ch() >= U'0' && ch() <= U'9'; }

  Token scan() {
    const std::size_t start = pos_;
    if (atEnd()) return Token::make(Token::Tag::End);
    // Example: "0012" gives value 12, length 4; "1234567890" gives value 123456789, length 10.
    if (isDigit()) {
      // Leading zeros skipped; at most nine significant digits accumulate.
      int n = 0, significant = 0;
      while (ch() == U'0') ++pos_;
      while (isDigit()) {
        if (significant < 9) n = n * 10 + static_cast<int>(ch() - U'0');
        ++significant;
        ++pos_;
      }
      return Token::make(Token::Tag::Number, n, static_cast<int>(pos_ - start));
    }
    // Only these five characters become symbols; any other, such as '/' or ',', becomes one
    // Unknown token that the loose reader ignores.
    for (char c : {':', '-', '+', '.', ')'}) {
      if (ch() == static_cast<char32_t>(c)) {
        ++pos_;
        return Token::make(Token::Tag::Symbol, c);
      }
    }
    // A word is a run of code points at or above 'A' that are not whitespace, so non-ASCII letters
    // and some punctuation join words; |0x20 lowercases ASCII letters.
    if (ch() >= U'A' && !isJsWhitespace(ch())) {
      char32_t prefix[3] = {0, 0, 0};
      int length = 0;
      while (!atEnd() && ch() >= U'A' && !isJsWhitespace(ch())) {
        if (length < 3) prefix[length] = ch() | 0x20;
        ++length;
        ++pos_;
      }
      std::size_t i = 0;
      for (; kKeywords[i].type != KeywordType::Invalid; ++i) {
        const auto& k = kKeywords[i];
        bool same = true;
        for (int j = 0; j < 3; ++j) same = same && prefix[j] == static_cast<char32_t>(k.prefix[j]);
        // Words longer than three letters match only month names: "Sept" gives month 9, while
        // "Zulu" matches nothing and ends on the Invalid entry.
        if (same && (length <= 3 || k.type == KeywordType::MonthName)) break;
      }
      Token t = Token::make(Token::Tag::Keyword, kKeywords[i].value, length);
      t.keyword = kKeywords[i].type;
      return t;
    }
    if (isJsWhitespace(ch())) {
      while (!atEnd() && isJsWhitespace(ch())) ++pos_;
      return Token::make(Token::Tag::WhiteSpace, 0, static_cast<int>(pos_ - start));
    }
    // A parenthesised comment is skipped whole, nested pairs included, or up to the end of the
    // text if unbalanced.
    if (ch() == U'(') {
      int balance = 0;
      do {
        if (ch() == U')') --balance;
        if (ch() == U'(') ++balance;
        ++pos_;
      } while (balance > 0 && ch() != 0);
      return Token::make(Token::Tag::Unknown);
    }
    ++pos_;
    return Token::make(Token::Tag::Unknown);
  }

  std::u32string_view text_;
  std::size_t pos_ = 0;
  Token next_;
};

// Gathers up to three date numbers; namedMonth comes from a month word, and isoDate forces
// year-month-day order and turns off two-digit year mapping.
struct DayComposer {
  int comp[3] = {0, 0, 0};
  int index = 0;
  int namedMonth = kNone;
  bool isoDate = false;

  bool empty() const { return index == 0; }
  bool add(int n) {
    if (index >= 3) return false;
    comp[index++] = n;
    return true;
  }
  // Missing parts default to 1. Without a month word, a first number that is not a valid day
  // (2026) starts year-month-day, otherwise month-day-year: "1/2/2026" gives January 2. Years 0 to
  // 49 gain 2000 and 50 to 99 gain 1900, so "Mar 5 99" is 1999. The month is stored from zero for
  // makeDay.
  bool write(double& year, double& month, double& day) {
    if (index < 1) return false;
    while (index < 3) comp[index++] = 1;
    int y = 0, m = kNone, d = kNone;
    if (namedMonth == kNone) {
      if (isoDate || !isDay(comp[0])) {
        y = comp[0], m = comp[1], d = comp[2];
      } else {
        m = comp[0], d = comp[1], y = comp[2];
      }
    } else {
      m = namedMonth;
      if (!isDay(comp[0])) {
        y = comp[0], d = comp[1];
      } else {
        d = comp[0], y = comp[1];
      }
    }
    if (!isoDate) {
      if (between(y, 0, 49))
        y += 2000;
      else if (between(y, 50, 99))
        y += 1900;
    }
    if (!isMonth(m) || !isDay(d)) return false;
    year = y, month = m - 1, day = d;
    return true;
  }
};

// Hour, minute, second and millisecond in that order; hourOffset comes from am or pm.
struct TimeComposer {
  int comp[4] = {0, 0, 0, 0};
  int index = 0;
  int hourOffset = kNone;

  bool empty() const { return index == 0; }
  // Whether n fits the next slot after the hour.
  bool expecting(int n) const {
    return (index == 1 && isMinute(n)) || (index == 2 && isSecond(n)) ||
           (index == 3 && isMillisecond(n));
  }
  bool add(int n) {
    if (index >= 4) return false;
    comp[index++] = n;
    return true;
  }
  // Pads the rest with zeros, so any later add fails.
  bool addFinal(int n) {
    if (!add(n)) return false;
    while (index < 4) comp[index++] = 0;
    return true;
  }
  // Folding: "12 am" gives 12 % 12 + 0 = 0, "3 pm" gives 15. Apart from that, only 24:00:00.000
  // may break the ranges.
  bool write(double out[4]) {
    while (index < 4) comp[index++] = 0;
    int hour = comp[0];
    const int minute = comp[1], second = comp[2], ms = comp[3];
    if (hourOffset != kNone) {
      if (!isHour12(hour)) return false;
      hour = hour % 12 + hourOffset;
    }
    if (!isHour(hour) || !isMinute(minute) || !isSecond(second) || !isMillisecond(ms)) {
      if (hour != 24 || minute != 0 || second != 0 || ms != 0) return false;
    }
    out[0] = hour, out[1] = minute, out[2] = second, out[3] = ms;
    return true;
  }
};

// sign left unset means no zone was given and the time is local.
struct ZoneComposer {
  int sign = kNone;
  int hour = kNone;
  int minute = kNone;

  // Example: -5 gives sign -1, hour 5, minute 0.
  void set(int offsetHours) {
    sign = offsetHours < 0 ? -1 : 1;
    hour = offsetHours * sign;
    minute = 0;
  }
  // True after "+05:", while the minutes are still awaited.
  bool expecting(int n) const { return hour != kNone && minute == kNone && isMinute(n); }
  // True after z, ut, utc, gmt or an explicit zero offset, which lets a following sign in the
  // loose reader add to it, as in "GMT+0100".
  bool isUtc() const { return hour == 0 && minute == 0; }
  bool empty() const { return hour == kNone; }
  // Seconds east of UTC, or nothing for local time; false when out of range.
  bool write(std::optional<double>& offsetSeconds) {
    if (sign == kNone) {
      offsetSeconds.reset();
      return true;
    }
    if (hour == kNone) hour = 0;
    if (minute == kNone) minute = 0;
    const double total = hour * 3600.0 + minute * 60.0;
    if (total > 1073741823.0) return false;
    offsetSeconds = sign < 0 ? -total : total;
    return true;
  }
};

// First three significant digits of a fraction, using the digit count to see leading zeros.
int readMilliseconds(const Token& t) {
  int n = t.value, length = t.length;
  if (length == 1) return n * 100;
  if (length == 2) return n * 10;
  if (length > 3) {
    if (length > 9) length = 9;
    int factor = 1;
    while (length > 3) factor *= 10, --length;
    n /= factor;
  }
  return n;
}

// The ES5 ISO reader. Returns the first token it did not handle, End on success, or
// Invalid when the text started as an ISO date-time and then broke its rules.
Token parseIso(Tokenizer& in, DayComposer& day, TimeComposer& time, ZoneComposer& zone) {
  if (in.peek().isSign()) {
    Token signToken = in.next();
    if (!in.peek().isFixedLengthNumber(6)) return signToken;
    const int year = in.next().value;
    if (signToken.sign() < 0 && year == 0) return signToken;
    day.add(signToken.sign() * year);
  } else if (in.peek().isFixedLengthNumber(4)) {
    day.add(in.next().value);
  } else {
    return in.next();
  }
  if (in.skipSymbol('-')) {
    if (!in.peek().isFixedLengthNumber(2) || !isMonth(in.peek().value)) return in.next();
    day.add(in.next().value);
    if (in.skipSymbol('-')) {
      if (!in.peek().isFixedLengthNumber(2) || !isDay(in.peek().value)) return in.next();
      day.add(in.next().value);
    }
  }
  if (!in.peek().isKeywordType(KeywordType::TimeSeparator)) {
    if (!in.peek().isEnd()) return in.next();
  } else {
    // Once the T is read, any break fails the whole text instead of falling back to the loose
    // reader.
    const Token invalid = Token::make(Token::Tag::Invalid);
    in.next();
    if (!in.peek().isFixedLengthNumber(2) || !between(in.peek().value, 0, 24)) return invalid;
    // Hour 24 is allowed only with zero minutes, seconds and fraction.
    const bool hourIs24 = in.peek().value == 24;
    time.add(in.next().value);
    if (!in.skipSymbol(':')) return invalid;
    if (!in.peek().isFixedLengthNumber(2) || !isMinute(in.peek().value) ||
        (hourIs24 && in.peek().value > 0))
      return invalid;
    time.add(in.next().value);
    if (in.skipSymbol(':')) {
      if (!in.peek().isFixedLengthNumber(2) || !isSecond(in.peek().value) ||
          (hourIs24 && in.peek().value > 0))
        return invalid;
      time.add(in.next().value);
      if (in.skipSymbol('.')) {
        if (!in.peek().isNumber() || (hourIs24 && in.peek().value > 0)) return invalid;
        time.add(readMilliseconds(in.next()));
      }
    }
    if (in.peek().isKeywordZ()) {
      in.next();
      zone.set(0);
    } else if (in.peek().isSign()) {
      zone.sign = in.next().sign();
      if (in.peek().isFixedLengthNumber(4)) {
        const int hourMinute = in.next().value;
        const int h = hourMinute / 100, m = hourMinute % 100;
        if (!isHour(h) || !isMinute(m)) return invalid;
        zone.hour = h, zone.minute = m;
      } else {
        if (!in.peek().isFixedLengthNumber(2) || !isHour(in.peek().value)) return invalid;
        zone.hour = in.next().value;
        if (!in.skipSymbol(':')) return invalid;
        if (!in.peek().isFixedLengthNumber(2) || !isMinute(in.peek().value)) return invalid;
        zone.minute = in.next().value;
      }
    }
    if (!in.peek().isEnd()) return invalid;
  }
  // Date-only forms are UTC; date-times without a zone stay local.
  if (zone.empty() && time.empty()) zone.set(0);
  // Set only when the whole ISO form was read, so DayComposer::write keeps year-month-day order.
  day.isoDate = true;
  return Token::make(Token::Tag::End);
}

struct Fields {
  double year, month, day;
  double time[4];
  std::optional<double> offsetSeconds;
};

// The loose reader. A number's role depends on what follows: "n:" is a time part, "n::" an hour
// with zero minutes, "n." followed by digits is seconds and fraction, and otherwise zone minutes,
// the next time part, or a date part, in that order of checks.
std::optional<Fields> parseFields(std::u32string_view text) {
  Tokenizer in(text);
  DayComposer day;
  TimeComposer time;
  ZoneComposer zone;
  Token token = parseIso(in, day, time, zone);
  if (token.tag == Token::Tag::Invalid) return std::nullopt;
  // Starts true when the ISO reader already took a year, so later words count as following a
  // number.
  bool hasReadNumber = !day.empty();
  for (; !token.isEnd(); token = in.next()) {
    if (token.isNumber()) {
      hasReadNumber = true;
      const int n = token.value;
      if (in.skipSymbol(':')) {
        if (in.skipSymbol(':')) {
          if (!time.empty()) return std::nullopt;
          time.add(n);
          time.add(0);
        } else {
          if (!time.add(n)) return std::nullopt;
          // A dot after a time part is dropped, so "10:30." reads like "10:30".
          if (in.peek().isSymbol('.')) in.next();
        }
      } else if (in.skipSymbol('.') && time.expecting(n)) {
        time.add(n);
        if (!in.peek().isNumber()) return std::nullopt;
        const int ms = readMilliseconds(in.next());
        if (ms < 0) return std::nullopt;
        time.addFinal(ms);
      } else if (zone.expecting(n)) {
        zone.minute = n;
      } else if (time.expecting(n)) {
        time.addFinal(n);
        const Token& next = in.peek();
        // After the final time part only the end, whitespace, z or a sign may follow; "10:30x"
        // fails.
        if (!next.isEnd() && !next.isWhiteSpace() && !next.isKeywordZ() && !next.isSign())
          return std::nullopt;
      } else {
        // A fourth date number fails the text; one '-' after a date part is skipped so "5-3-2024"
        // reads like "5 3 2024".
        if (!day.add(n)) return std::nullopt;
        in.skipSymbol('-');
      }
    } else if (token.isKeyword()) {
      // am and pm count only after a time part; "5 pm" fails because 5 was taken as a date part.
      if (token.keyword == KeywordType::AmPm && !time.empty()) {
        time.hourOffset = token.value;
      } else if (token.keyword == KeywordType::MonthName) {
        day.namedMonth = token.value;
        in.skipSymbol('-');
      } else if (token.keyword == KeywordType::TimeZoneName && hasReadNumber) {
        zone.set(token.value);
      } else {
        // Words are ignored only before the first number, and must not touch it.
        if (hasReadNumber) return std::nullopt;
        // A word touching a number, as in "abc5", fails the text.
        if (in.peek().isNumber()) return std::nullopt;
      }
    } else if (token.isSign() && (zone.isUtc() || !time.empty())) {
      zone.sign = token.sign();
      int n = 0, length = 0;
      if (in.peek().isNumber()) {
        const Token number = in.next();
        n = number.value;
        length = number.length;
      }
      hasReadNumber = true;
      if (in.peek().isSymbol(':')) {
        zone.hour = n;
        zone.minute = kNone;
      } else if (length == 1 || length == 2) {
        zone.hour = n;
        zone.minute = 0;
      } else if (length == 3 || length == 4) {
        zone.hour = n / 100;
        zone.minute = n % 100;
      } else {
        return std::nullopt;
      }
    } else if ((token.isSign() || token.isSymbol(')')) && hasReadNumber) {
      return std::nullopt;
    }
  }
  Fields f{};
  // All three composers must accept their parts.
  if (!day.write(f.year, f.month, f.day) || !time.write(f.time) || !zone.write(f.offsetSeconds))
    return std::nullopt;
  return f;
}

// Days from 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// Inverse of daysFromCivil; day 0 gives 1970-01-01.
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// MakeDay of the language: month may lie outside 0..11.
double makeDay(double year, double month, double date) {
  const double ym = year + std::floor(month / 12);
  const double mn = month - std::floor(month / 12) * 12;
  if (std::fabs(ym) > 400000) return NAN;
  return static_cast<double>(
             daysFromCivil(static_cast<std::int64_t>(ym), static_cast<unsigned>(mn) + 1, 1)) +
         date - 1;
}

// Offset of local time from UTC at the instant `utcMs`, in ms.
double localOffsetAt(double utcMs) {
  const std::time_t t = static_cast<std::time_t>(std::floor(utcMs / 1000));
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<double>(tm.tm_gmtoff) * 1000.0;
}

// Local wall-clock ms to UTC ms. A wall time that occurs twice takes the earlier instant;
// one skipped by a clock change is read with the offset in force before the change.
double localToUtc(double localMs) {
  const double before = localOffsetAt(localMs - kMsPerDay);
  const double after = localOffsetAt(localMs + kMsPerDay);
  std::optional<double> best;
  for (double offset : {before, after}) {
    const double utc = localMs - offset;
    if (localOffsetAt(utc) == offset && (!best || utc < *best)) best = utc;
  }
  if (best) return *best;
  const double offset = localOffsetAt(localMs - before);
  return localMs - (localOffsetAt(localMs - offset) == offset ? offset : before);
}

}  // namespace

// Truncates toward zero; adding +0.0 turns a -0 result, for example from -0.5, into +0.
std::optional<double> timeClip(double ms) {
  if (!std::isfinite(ms) || std::fabs(ms) > kMaxTimeMs) return std::nullopt;
  return std::trunc(ms) + 0.0;
}

std::optional<double> parseJsDate(std::string_view utf8) {
  const std::u32string text = toCodePoints(utf8);
  auto fields = parseFields(text);
  if (!fields) return std::nullopt;
  const double day = makeDay(fields->year, fields->month, fields->day);
  const double timeOfDay = fields->time[0] * 3600000.0 + fields->time[1] * 60000.0 +
                           fields->time[2] * 1000.0 + fields->time[3];
  double date = day * kMsPerDay + timeOfDay;
  if (!std::isfinite(date)) return std::nullopt;
  if (!fields->offsetSeconds) {
    // Local times get 10 extra days of room before conversion because the offset can still move
    // them; timeClip then applies the exact limit.
    if (std::fabs(date) > kMaxTimeMs + 864000000.0) return std::nullopt;
    date = localToUtc(date);
  } else {
    // The offset is seconds east of UTC, so 10:00 at +05:00 becomes 05:00 UTC.
    date -= *fields->offsetSeconds * 1000.0;
    if (std::fabs(date) > kMaxTimeMs) return std::nullopt;
  }
  return timeClip(date);
}

std::string toIsoString(double ms) {
  // Flooring keeps the time of day positive before the epoch: -1 ms gives day -1 and 86399999 ms,
  // that is 1969-12-31T23:59:59.999Z.
  const double days = std::floor(ms / kMsPerDay);
  const auto msOfDay = static_cast<std::int64_t>(ms - days * kMsPerDay);
  const Civil c = civilFromDays(static_cast<std::int64_t>(days));
  char year[24];  // room for any 64-bit year, though valid dates need at most 7 characters
  // Years 0 to 9999 take four digits; others take a sign and six digits, so year -1 prints as
  // "-000001".
  if (c.year >= 0 && c.year <= 9999)
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(c.year));
  else
    std::snprintf(year, sizeof year, "%c%06lld", c.year < 0 ? '-' : '+',
                  static_cast<long long>(c.year < 0 ? -c.year : c.year));
  char out[96];  // sized for any field value, so the compiler can prove no truncation
  std::snprintf(out, sizeof out, "%s-%02u-%02uT%02d:%02d:%02d.%03dZ", year, c.month, c.day,
                static_cast<int>(msOfDay / 3600000), static_cast<int>(msOfDay / 60000 % 60),
                static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay % 1000));
  return out;
}

}  // namespace brevane::text
