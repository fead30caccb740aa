#pragma once
#include <optional>
#include <stdexcept>
#include <string>

#include "common/js_format.h"

namespace brevane::server {

// A request that cannot be served: answered as {"error","message","code"} with the status.
// `error` is the short machine name, `code` the stable code clients switch on.
class ApiFailure : public std::runtime_error {
 public:
  ApiFailure(int status, std::string code, const std::string& message, Json extra = Json())
      : std::runtime_error(message),
        status_(status),
        code_(std::move(code)),
        extra_(std::move(extra)) {}
  int status() const { return status_; }
  const std::string& code() const { return code_; }
  // Further fields merged into the answer (e.g. `serverItem` of a version conflict).
  const Json& extra() const { return extra_; }
  // Seconds for a Retry-After header, when the failure is a rate limit.
  std::optional<int> retryAfter;

 private:
  int status_;
  std::string code_;
  Json extra_;
};

inline ApiFailure badRequest(const std::string& message) {
  return ApiFailure(400, "invalid_request", message);
}
inline ApiFailure notFound(const std::string& message) {
  return ApiFailure(404, "not_found", message);
}
inline ApiFailure unauthorized(const std::string& message = "Unauthorized") {
  return ApiFailure(401, "unauthorized", message);
}

}  // namespace brevane::server
