#pragma once
#include <stdexcept>
#include <string>

#include "common/js_format.h"

namespace brevane {

// Every failure of the core: the message is the exact text callers and users see; the
// name is the error's kind as JavaScript code sees it ("Error", "ApiError", ...).
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  virtual const char* name() const noexcept { return "Error"; }
  // Extra fields that JavaScript code reads on the error object (status, code, ...).
  virtual Json details() const { return Json::object(); }
};

}  // namespace brevane
