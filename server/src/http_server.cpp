/*
 * Configures a cpp-httplib server for the app: payload limit, timeouts, a worker pool sized from
 * the config, a pre-routing step, JSON error and exception answers, the optional access log, and
 * then every API route group. The pre-routing handler runs before any route. It sets security and
 * CORS headers on every request, answers preflights and static pages itself, and lets API requests
 * fall through to the routes. The handlers capture `app` by reference, so the App must outlive the
 * server.
 */
#include "http_server.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "clock.h"
#include "http_support.h"
#include "routes.h"

namespace brevane::server {

namespace {

// Matches "/v1" itself and anything under "/v1/", but not "/v1x". rfind at position 0 only tests a
// prefix.
bool isApi(const std::string& path) {
  return path == "/v1" || path.rfind("/v1/", 0) == 0;
}

// Rebuilds the allowed list from the config on every call, and needs an exact string match, scheme
// and port included.
bool originAllowed(const App& app, const std::string& origin) {
  auto origins = app.config.effectiveOrigins();
  return std::find(origins.begin(), origins.end(), origin) != origins.end();
}

// One line per request: time, peer, method, path without query, status, bytes. Never
// headers, bodies or query texts, so no token or secret reaches the log.
void accessLog(const httplib::Request& req, const httplib::Response& res) {
  // One mutex is shared by all workers, so lines from concurrent requests never interleave.
  static std::mutex out;
  std::lock_guard lock(out);
  std::cout << isoTime(nowMillis()) << ' ' << req.remote_addr << ' ' << req.method << ' '
            << req.path << ' ' << res.status << ' ' << res.body.size() << '\n'
            << std::flush;
}

}  // namespace

void configureServer(httplib::Server& server, App& app, std::shared_ptr<StaticPages> pages) {
  // The library refuses bodies above maxBodyBytes. The 413 it sets has no body, so the error
  // handler below turns it into JSON.
  server.set_payload_max_length(app.config.maxBodyBytes);
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);
  server.set_keep_alive_max_count(1000);
  // An idle keep-alive connection holds a worker; let it go after 2 s rather than 5.
  server.set_keep_alive_timeout(2);
  // Small JSON answers must not wait for the peer's delayed ACK (40 ms each).
  server.set_tcp_nodelay(true);
  const int threads = app.config.threads;
  // The library builds its task queue through this factory. `threads` is copied in by value, so
  // the pool size is fixed when the queue is made.
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };

  server.set_pre_routing_handler(
      [&app, pages](const httplib::Request& req, httplib::Response& res) {
        // These two headers come before any branch, so preflights, pages and API answers all carry
        // them.
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        std::string origin = req.get_header_value("Origin");
        // A request without Origin gets no CORS headers but is still served. Outside OPTIONS, a
        // disallowed origin is served too, just without Access-Control-Allow-Origin.
        bool allowed = !origin.empty() && originAllowed(app, origin);
        if (allowed) {
          res.set_header("Access-Control-Allow-Origin", origin);
          // Exposing Retry-After lets browser code read the wait of a 429 from limitRate.
          res.set_header("Access-Control-Expose-Headers", "Retry-After");
        }
        // Vary is set whenever Origin is present, allowed or not, because the CORS headers of the
        // answer depend on it.
        if (!origin.empty()) res.set_header("Vary", "Origin");
        // Every OPTIONS request ends here, API or not, so no route needs its own preflight
        // handler.
        if (req.method == "OPTIONS") {
          if (!allowed) {
            sendFailure(res, ApiFailure(403, "origin_not_allowed", "Origin not allowed"));
            return httplib::Server::HandlerResponse::Handled;
          }
          res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
          res.set_header("Access-Control-Allow-Headers",
                         "Authorization, Content-Type, If-Match, Accept");
          res.set_header("Access-Control-Max-Age", "600");
          res.status = 204;
          return httplib::Server::HandlerResponse::Handled;
        }
        // API paths are never looked up as pages. no-store keeps caches from holding API answers,
        // and Unhandled passes the request to the routes.
        if (isApi(req.path)) {
          res.set_header("Cache-Control", "no-store");
          return httplib::Server::HandlerResponse::Unhandled;
        }
        // With no pages configured, or for methods other than GET and HEAD, a non-API request
        // falls through to the router.
        if (pages && (req.method == "GET" || req.method == "HEAD")) {
          res.set_header("X-Frame-Options", "DENY");
          // Handled is returned whatever serve finds, so routing never runs for a page request.
          pages->serve(req.path, res);
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });

  // Answers that no handler wrote (no route, body too large, malformed request) get the
  // same JSON error shape as the rest.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // An answer a handler already wrote, such as one from sendFailure, keeps its body. Only
        // bodiless error statuses get the JSON shape.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        switch (res.status) {
          case 404: sendFailure(res, notFound("Not found")); break;
          case 405:
            sendFailure(res, ApiFailure(405, "method_not_allowed", "Method not allowed"));
            break;
          case 413: sendFailure(res, ApiFailure(413, "too_large", "Request body too large")); break;
          // Other statuses keep their code with a generic message: 500 and above become
          // internal_error, the rest bad_request. For example, a 400 for a malformed request
          // becomes bad_request.
          default:
            if (res.status >= 500)
              sendFailure(res, ApiFailure(res.status, "internal_error", "Internal server error"));
            else
              sendFailure(res, ApiFailure(res.status, "bad_request", "Bad request"));
        }
        return httplib::Server::HandlerResponse::Handled;
      }));

  // This catches exceptions escaping handlers not wrapped by guarded. The exception is dropped, so
  // none of its text reaches the client.
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendFailure(res, ApiFailure(500, "internal_error", "Internal server error"));
      });

  if (app.config.accessLog) server.set_logger(accessLog);

  addAuthRoutes(server, app);
  addMfaRoutes(server, app);
  addAccountRoutes(server, app);
  addVaultRoutes(server, app);
  addSendRoutes(server, app);
}

}  // namespace brevane::server
