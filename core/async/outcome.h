#pragma once
#include <exception>
#include <optional>
#include <utility>

namespace brevane::async {

// How one task ended: its value, or the failure it raised.
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;

  bool ok() const { return !error; }
  // The value, or the failure raised again.
  T get() && {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Outcome<void> {
  std::exception_ptr error;

  bool ok() const { return !error; }
  void get() && {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace brevane::async
