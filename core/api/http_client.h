#pragma once
// The one JSON-over-HTTP client of the interface: joins base URL and path, adds the bearer
// token unless a call opts out, sends compact JSON and turns unsuccessful answers into
// ApiError and its kinds.
#include <memory>
#include <optional>
#include <string>

#include "api/token_storage.h"
#include "async/cancellation.h"
#include "async/task.h"
#include "common/js_format.h"
#include "platform/http_transport.h"

namespace brevane::api {

struct HttpClientOptions {
  std::string baseUrl;                             // trailing "/" removed
  std::shared_ptr<TokenStorage> storage;           // none: no request carries a token
  std::shared_ptr<platform::HttpTransport> fetch;  // none: the platform's own
};

struct RequestOptions {
  bool auth = true;                 // false: no Authorization header
  std::optional<Json> ifMatch;      // a number or a text, sent as If-Match
  async::CancellationToken signal;  // handed to the transport
};

class HttpClient {
 public:
  // Raises "No fetch implementation available; pass one via options.fetch" when no
  // transport is given and the platform has none.
  explicit HttpClient(HttpClientOptions options);

  // Every answer: the parsed JSON, the raw text of a non-JSON body, or nothing.
  using Answer = std::optional<Json>;

  async::Task<Answer> get(std::string path, RequestOptions options = {});
  async::Task<Answer> post(std::string path, std::optional<Json> body = std::nullopt,
                           RequestOptions options = {});
  async::Task<Answer> put(std::string path, std::optional<Json> body = std::nullopt,
                          RequestOptions options = {});
  async::Task<Answer> patch(std::string path, std::optional<Json> body = std::nullopt,
                            RequestOptions options = {});
  // DELETE (`delete` is a C++ keyword).
  async::Task<Answer> del(std::string path, RequestOptions options = {});

  // One exchange; `body` is sent whenever given, even an empty object or null.
  async::Task<Answer> request(std::string method, std::string path, std::optional<Json> body,
                              RequestOptions options);
  // Reads an answer or raises the matching ApiError kind.
  static Answer handle(const platform::HttpResponse& response);
  // The stored access token, or nothing.
  async::Task<std::optional<std::string>> accessToken();

  const std::string& baseUrl() const { return baseUrl_; }

 private:
  std::string baseUrl_;
  std::shared_ptr<TokenStorage> storage_;
  std::shared_ptr<platform::HttpTransport> fetch_;
};

// The base URL without any trailing "/".
std::string stripTrailingSlashes(std::string url);

}  // namespace brevane::api
