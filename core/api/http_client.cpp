/*
 * Sends one JSON request per call and turns the HTTP response into an answer or an error. The verb
 * helpers all funnel into request. It builds the headers in a fixed order, reads the access token
 * from storage afresh when auth is on, sends through the transport and passes the response to
 * handle. handle parses the body and either returns it for a 2xx status or raises ApiError,
 * UnauthorizedError or ConflictError.
 */
#include "api/http_client.h"

#include <utility>

#include "api/api_error.h"
#include "common/error.h"

namespace brevane::api {

std::string stripTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

HttpClient::HttpClient(HttpClientOptions options)
    : baseUrl_(stripTrailingSlashes(std::move(options.baseUrl))),
      storage_(std::move(options.storage)),
      fetch_(options.fetch ? std::move(options.fetch) : platform::defaultHttpTransport()) {
  // Reached only when neither the options nor the platform supply a transport.
  if (!fetch_) throw Error("No fetch implementation available; pass one via options.fetch");
}

async::Task<HttpClient::Answer> HttpClient::get(std::string path, RequestOptions options) {
  co_return co_await request("GET", std::move(path), std::nullopt, std::move(options));
}

async::Task<HttpClient::Answer> HttpClient::post(std::string path, std::optional<Json> body,
                                                 RequestOptions options) {
  co_return co_await request("POST", std::move(path), std::move(body), std::move(options));
}

async::Task<HttpClient::Answer> HttpClient::put(std::string path, std::optional<Json> body,
                                                RequestOptions options) {
  co_return co_await request("PUT", std::move(path), std::move(body), std::move(options));
}

async::Task<HttpClient::Answer> HttpClient::patch(std::string path, std::optional<Json> body,
                                                  RequestOptions options) {
  co_return co_await request("PATCH", std::move(path), std::move(body), std::move(options));
}

async::Task<HttpClient::Answer> HttpClient::del(std::string path, RequestOptions options) {
  co_return co_await request("DELETE", std::move(path), std::nullopt, std::move(options));
}

async::Task<std::optional<std::string>> HttpClient::accessToken() {
  if (!storage_) co_return std::nullopt;
  std::optional<TokenSet> tokens = co_await storage_->getTokens();
  if (!tokens) co_return std::nullopt;
  co_return tokens->accessToken;
}

async::Task<HttpClient::Answer> HttpClient::request(std::string method, std::string path,
                                                    std::optional<Json> body,
                                                    RequestOptions options) {
  platform::HttpRequest req;
  req.method = std::move(method);
  // This is plain concatenation: the path keeps its own leading slash or lack of one, so "v1"
  // joins as "...testv1".
  req.url = baseUrl_ + path;
  // The header order is Accept, Content-Type, Authorization, If-Match; the tests compare the list
  // exactly.
  req.headers.emplace_back("Accept", "application/json");
  if (body) req.headers.emplace_back("Content-Type", "application/json");
  if (options.auth) {
    // A storage failure propagates from here before anything is sent. An absent or empty token
    // adds no Authorization header.
    std::optional<std::string> token = co_await accessToken();
    if (token && !token->empty()) req.headers.emplace_back("Authorization", "Bearer " + *token);
  }
  // A number becomes its decimal text (7 gives "7"); a text goes out unquoted.
  if (options.ifMatch) req.headers.emplace_back("If-Match", jsValueToString(*options.ifMatch));
  if (body) req.body = jsonStringify(*body);
  req.signal = std::move(options.signal);
  platform::HttpResponse response = co_await fetch_->send(std::move(req));
  co_return handle(response);
}

namespace {

std::optional<std::string> textField(const Json& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  auto found = body.find(key);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

HttpClient::Answer HttpClient::handle(const platform::HttpResponse& response) {
  // A 204 answer is nothing even when a body came with it.
  if (response.status == 204) return std::nullopt;

  Answer parsed;
  if (!response.body.empty()) {
    try {
      parsed = jsonParse(response.body);
    } catch (const Error&) {
      // An unparseable body is kept as a JSON string of the raw text, so a body of ok answers as
      // "ok".
      parsed = Json(response.body);
    }
  }
  if (response.status >= 200 && response.status <= 299) return parsed;

  // Arrays count as objects here, but only an object can hold the fields.
  std::optional<std::string> message;
  // For an array, textField finds nothing, so its message falls through to the status text.
  if (parsed && (parsed->is_object() || parsed->is_array())) {
    message = textField(*parsed, "message");
    if (!message) message = textField(*parsed, "error");
    if (!message) message = textField(*parsed, "detail");
  } else if (parsed && parsed->is_string()) {
    message = parsed->get<std::string>();
  }
  // An empty status text is still present and becomes the message. Only an absent one leads to
  // "HTTP 502" and the like.
  if (!message) message = response.statusText;
  if (!message) message = "HTTP " + std::to_string(response.status);

  std::optional<std::string> code = parsed ? textField(*parsed, "code") : std::nullopt;

  // A 401 keeps the derived message but ignores the body's code and takes the fixed
  // "unauthorized".
  if (response.status == 401) throw UnauthorizedError(*message, parsed);
  if (response.status == 409) {
    std::optional<Json> serverItem;
    if (parsed && parsed->is_object()) {
      auto found = parsed->find("serverItem");
      if (found != parsed->end() && found->is_object()) serverItem = *found;
    }
    // A 409 ignores the message and code entirely. serverItem is taken only when it is an object,
    // so null or a number gives none.
    throw ConflictError(std::move(serverItem), parsed);
  }
  throw ApiError(*message, response.status, std::move(code), parsed);
}

}  // namespace brevane::api
