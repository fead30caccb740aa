#pragma once
#include <stdexcept>
#include <string>

namespace brevane {

// Every failure of the core: the message is the exact text callers and users see; the
// name is the error's kind as JavaScript code sees it ("Error", "ApiError", ...).
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  virtual const char* name() const noexcept { return "Error"; }
};

}  // namespace brevane
