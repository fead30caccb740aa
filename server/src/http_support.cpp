/*
 * Turns handler outcomes into HTTP answers. sendJson writes a status and JSON body, sendFailure
 * maps an ApiFailure onto the error shape, and guarded wraps a route so that thrown failures
 * become those answers. requireCaller, limitRate and pathParam report trouble by throwing an
 * ApiFailure, so they belong inside a guarded handler.
 */
#include "http_support.h"

#include <iostream>

#include "clock.h"

namespace brevane::server {

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(jsonStringify(body), "application/json; charset=utf-8");
}

// The failure code appears under both "error" and "code". Extra fields are merged last, so an
// extra key with a standard name replaces the standard value.
void sendFailure(httplib::Response& res, const ApiFailure& failure) {
  Json body = Json::object();
  body["error"] = failure.code();
  body["message"] = failure.what();
  body["code"] = failure.code();
  if (failure.extra().is_object())
    for (auto it = failure.extra().begin(); it != failure.extra().end(); ++it)
      body[it.key()] = it.value();
  // Retry-After is set only for failures that carry a wait, such as the 429 from limitRate.
  if (failure.retryAfter) res.set_header("Retry-After", std::to_string(*failure.retryAfter));
  sendJson(res, failure.status(), body);
}

std::string clientAddress(const httplib::Request& req) {
  return req.remote_addr;
}

Caller requireCaller(App& app, const httplib::Request& req) {
  // An absent Authorization header arrives here as an empty string.
  auto caller = app.tokens.authenticate(req.get_header_value("Authorization"), nowMillis());
  if (!caller) throw unauthorized();
  return *caller;
}

void limitRate(App& app, const std::string& action, const httplib::Request& req,
               const std::string& email) {
  constexpr int kAddressScale = 3;
  // The address is counted first. When it already refuses, the email is not counted, so a blocked
  // address spends none of the account's allowance.
  auto wait = app.limiter.hit(action + "|addr:" + clientAddress(req), kAddressScale);
  if (!wait && !email.empty()) wait = app.limiter.hit(action + "|email:" + email);
  if (wait) {
    ApiFailure f(429, "rate_limited", "Too many attempts. Try again later.");
    f.retryAfter = *wait;
    throw f;
  }
}

std::string pathParam(const httplib::Request& req, std::size_t index) {
  // matches[0] is the whole path, so parameter 0 is matches[1]. An index past the route's groups
  // answers 404 instead of reading out of range.
  if (index + 1 >= req.matches.size()) throw notFound("Not found");
  return req.matches[index + 1].str();  // the router matched the decoded path
}

httplib::Server::Handler guarded(JsonHandler handler) {
  return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    try {
      handler(req, res);
    } catch (const ApiFailure& f) {
      sendFailure(res, f);
    } catch (const std::exception& e) {
      // Only method and path are logged, never headers or bodies.
      std::cerr << "brevane-server: " << req.method << " " << req.path << " failed: " << e.what()
                << std::endl;
      sendFailure(res, ApiFailure(500, "internal_error", "Internal server error"));
    }
  };
}

}  // namespace brevane::server
