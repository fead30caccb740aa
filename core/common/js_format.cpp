/*
 * Renders numbers and JSON values the way JavaScript does and writes compact JSON on top of
 * nlohmann ordered_json. jsNumberToString handles NaN, infinities, zero and whole numbers
 * directly. Otherwise it reshapes the library's shortest round-trip text into JavaScript's
 * notation. The writer uses it for every float, so serialised numbers match what JavaScript
 * prints. jsonParse turns library parse exceptions into brevane::Error.
 */
#include "common/js_format.h"

#include <cmath>
#include <cstdio>

#include "common/error.h"

namespace brevane {

std::string jsNumberToString(double n) {
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
  // Also catches -0, which JavaScript prints as "0".
  if (n == 0) return "0";
  // Whole numbers below 1e21 print in full decimal, e.g. 1e20 becomes "100000000000000000000".
  if (n == std::trunc(n) && std::fabs(n) < 1e21) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", n);
    return buf;
  }
  // Shortest text that reads back as the same double, in JavaScript's exponent style.
  std::string s = Json(n).dump();
  auto e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    // A mantissa like "1.0" becomes "1", as in JavaScript's "1e+25".
    if (mant.size() > 2 && mant.compare(mant.size() - 2, 2, ".0") == 0)
      mant.resize(mant.size() - 2);
    char sign = '+';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
      sign = exp[0];
      exp.erase(0, 1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    int ex = std::stoi(exp) * (sign == '-' ? -1 : 1);
    // JavaScript writes exponents from -6 to 20 in fixed notation.
    if (ex >= -6 && ex < 21) {
      // JavaScript writes these without an exponent.
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", n);
      double back = 0;
      // Tries 1 to 17 significant digits as fixed decimals and keeps the first that reads back
      // exactly. For 1.5e-5 (ex = -5), one digit gives "0.00002", which does not match; two give
      // "0.000015", which does.
      for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, prec - 1 - ex), n);
        back = std::strtod(buf, nullptr);
        if (back == n) break;
      }
      return buf;
    }
    // Otherwise JavaScript's form, with an explicit sign on the exponent.
    return mant + "e" + sign + exp;
  }
  return s;
}

std::string jsValueToString(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return jsNumberToString(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_null()) return "null";
  if (v.is_array()) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      // Null elements print as nothing, so [1,null,2] gives "1,,2".
      if (!v[i].is_null()) out += jsValueToString(v[i]);
    }
    return out;
  }
  return "[object Object]";
}

namespace {

void writeString(std::string& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void write(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      // ordered_json keeps insertion order, so keys come out in the order they were added.
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        writeString(out, it.key());
        out.push_back(':');
        write(out, it.value());
      }
      out.push_back('}');
      break;
    }
    case Json::value_t::array: {
      out.push_back('[');
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out.push_back(',');
        write(out, v[i]);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // NaN and infinities become null, as JSON.stringify writes them.
      out += std::isfinite(d) ? jsNumberToString(d) : "null";
      break;
    }
    default: out += "null";
  }
}

}  // namespace

std::string jsonStringify(const Json& v) {
  std::string out;
  write(out, v);
  return out;
}

Json jsonParse(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // Keeps the library's message after the prefix.
    throw Error(std::string("Invalid JSON: ") + e.what());
  }
}

bool isNumberEqual(const Json& v, double n) {
  // Compares as a double, so integer and float encodings of the same value match. Anything that is
  // not a number is false.
  return v.is_number() && v.get<double>() == n;
}

}  // namespace brevane
