#pragma once
// Glue between cpp-httplib and the handlers: JSON answers, the error shape, the caller's
// identity and rate limits.
#include <httplib.h>

#include <functional>
#include <string>

#include "api_failure.h"
#include "app.h"
#include "common/js_format.h"

namespace brevane::server {

void sendJson(httplib::Response& res, int status, const Json& body);
void sendFailure(httplib::Response& res, const ApiFailure& failure);

// The peer address of the connection (a proxy in front is not trusted).
std::string clientAddress(const httplib::Request& req);

// The signed-in caller, or a 401 failure.
Caller requireCaller(App& app, const httplib::Request& req);

// Counts one attempt per email and per client address (which may be shared by a household
// behind one router, so it gets three times the allowance); a 429 failure with Retry-After
// when over the limit. An empty email counts the address alone.
void limitRate(App& app, const std::string& action, const httplib::Request& req,
               const std::string& email = "");

// The path parameter `index` (the router matches the percent-decoded path).
std::string pathParam(const httplib::Request& req, std::size_t index);

using JsonHandler = std::function<void(const httplib::Request&, httplib::Response&)>;
// Runs `handler`, turning failures into error answers; unexpected ones answer 500 without
// details.
httplib::Server::Handler guarded(JsonHandler handler);

}  // namespace brevane::server
