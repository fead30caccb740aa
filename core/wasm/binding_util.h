#pragma once
// Conversions between JavaScript values and the core's types, shared by every binding file.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "common/bytes.h"
#include "common/error.h"
#include "common/js_format.h"

namespace brevane::wasm {

using emscripten::val;

// A copy of the bytes as a fresh Uint8Array (never a view into wasm memory, which moves
// when memory grows).
inline val toUint8Array(const std::uint8_t* data, std::size_t size) {
  return val(emscripten::typed_memory_view(size, data)).call<val>("slice");
}
inline val toUint8Array(const Bytes& b) {
  return toUint8Array(b.data(), b.size());
}
inline val toUint8Array(const SecretBytes& b) {
  return toUint8Array(b.data(), b.size());
}

// Reads a Uint8Array (or any array-like of numbers).
inline Bytes fromUint8Array(const val& v) {
  if (v.isUndefined() || v.isNull()) return {};
  auto n = v["length"].as<std::size_t>();
  Bytes out(n);
  if (n) {
    val view(emscripten::typed_memory_view(n, out.data()));
    view.call<void>("set", v);
  }
  return out;
}
inline SecretBytes secretFromUint8Array(const val& v) {
  return SecretBytes(fromUint8Array(v));
}

inline bool isAbsent(const val& v) {
  return v.isUndefined() || v.isNull();
}

// Plain records cross as JSON: JSON.stringify on the way in (undefined members vanish, as
// they would for any JavaScript reader), JSON.parse on the way out.
inline Json jsonFromVal(const val& v) {
  if (v.isUndefined()) return Json(Json::value_t::discarded);
  val text = val::global("JSON").call<val>("stringify", v);
  if (text.isUndefined()) return Json(Json::value_t::discarded);
  return jsonParse(text.as<std::string>());
}
inline val valFromJson(const Json& j) {
  if (j.is_discarded()) return val::undefined();
  return val::global("JSON").call<val>("parse", val(jsonStringify(j)));
}

inline std::optional<double> optionalNumber(const val& v) {
  if (v.isNumber()) return v.as<double>();
  return std::nullopt;
}
inline std::string stringOr(const val& v, std::string fallback = "") {
  return v.isString() ? v.as<std::string>() : std::move(fallback);
}

// A JavaScript Error carrying the core error's message, name and details.
inline val makeJsError(const char* name, const std::string& message, const Json& details) {
  val err = val::global("Error").new_(val(message));
  err.set("name", val(name));
  if (details.is_object()) {
    for (auto it = details.begin(); it != details.end(); ++it) {
      err.set(it.key(), valFromJson(it.value()));
    }
  }
  return err;
}

// A failed task's exception as the JavaScript Error its promise rejects with.
inline val jsErrorFrom(std::exception_ptr failure) {
  std::string name = "Error", message;
  Json details = Json::object();
  try {
    std::rethrow_exception(failure);
  } catch (const Error& e) {
    name = e.name();
    message = e.what();
    details = e.details();
  } catch (const std::bad_alloc&) {
    message = "Out of memory";
  } catch (const std::exception& e) {
    message = e.what();
  }
  return makeJsError(name.c_str(), message, details);
}

// Runs a binding body; any C++ failure reaches JavaScript as an Error, never as an abort
// or a bare exception pointer.
template <class F>
auto guarded(F&& body) -> decltype(body()) {
  // The JavaScript error is thrown after the C++ handler has ended, so the C++ exception
  // object is released first.
  val error = val::undefined();
  try {
    return body();
  } catch (const std::exception&) {
    error = jsErrorFrom(std::current_exception());
  }
  error.throw_();
}

}  // namespace brevane::wasm
