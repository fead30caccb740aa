#pragma once
// One HTTP exchange, the way the browser's fetch performs it: the browser's fetch in
// WebAssembly, libcurl natively, a recording fake in tests.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "async/cancellation.h"
#include "async/task.h"

namespace brevane::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;   // "GET", "POST", ...
  std::string url;      // absolute
  HttpHeaders headers;  // in the order they are sent
  std::optional<std::string> body;
  async::CancellationToken signal;  // aborts the exchange with async::AbortError
};

struct HttpResponse {
  int status = 0;
  // The reason phrase; nothing when the transport cannot report one at all.
  std::optional<std::string> statusText;
  HttpHeaders headers;
  std::string body;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Performs the exchange. Any answer the server gives, whatever its status, is a result; a
  // failure to get one (no connection, name resolution, TLS) raises brevane::Error with a
  // message containing "fetch" or "network".
  virtual async::Task<HttpResponse> send(HttpRequest request) = 0;
};

// The platform's own transport (the browser's fetch), or nothing where the platform has
// none that works without set-up (native builds create theirs with their event loop).
std::shared_ptr<HttpTransport> defaultHttpTransport();

}  // namespace brevane::platform
