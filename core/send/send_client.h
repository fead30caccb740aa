#pragma once
// The client of the one-time secret service under /v1/sends, and the rules that decide
// whether a link can still be opened.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/http_client.h"
#include "async/task.h"
#include "common/error.h"

namespace brevane::send {

struct ExpiryOption {
  std::string_view label;
  int seconds;
};
inline constexpr std::array<ExpiryOption, 4> EXPIRY_OPTIONS = {{
    {"5 minutes", 300},
    {"1 hour", 3600},
    {"1 day", 86400},
    {"7 days", 604800},
}};
inline constexpr int MAX_VIEWS_CEILING = 10;
// Counted on the secret's UTF-8 bytes.
inline constexpr std::size_t SECRET_MAX_BYTES = 102400;

struct CreateSendBody {
  std::string blob;
  int maxViews = 1;
  int expiresInSeconds = 3600;
  bool passphraseProtected = false;
  std::optional<std::string> notifyEmail;  // sent only when given
};

struct CreateSendAnswer {
  std::string id;
  std::string expiresAt;
};

struct SendMeta {
  bool exists = false;
  bool consumed = false;
  double viewsRemaining = 0;
  std::string expiresAt;
  bool passphraseProtected = false;
};

// "unknown", "gone", or "ok" with the meta.
struct SendMetaResult {
  std::string status;
  std::optional<SendMeta> meta;
};

struct ViewAnswer {
  std::string blob;
  double viewsRemaining = 0;
};

class SendGoneError : public Error {
 public:
  SendGoneError() : Error("This secret is no longer available.") {}
  const char* name() const noexcept override { return "SendGoneError"; }
};

// The create body as sent, keys in their fixed order.
Json createSendBodyToJson(const CreateSendBody& body);

class SendClient {
 public:
  // `http` is the client's own HttpClient (base URL and token storage of the interface);
  // its paths are absolute and include "/v1".
  explicit SendClient(std::shared_ptr<api::HttpClient> http);

  // POST /v1/sends, with the bearer token when one is stored.
  async::Task<CreateSendAnswer> createSend(CreateSendBody body);
  // GET /v1/sends/{id}/meta without a token. `nowMs` defaults to the clock.
  async::Task<SendMetaResult> getSendMeta(std::string id,
                                          std::optional<double> nowMs = std::nullopt);
  // POST /v1/sends/{id}/view without a token; 404 and 410 become SendGoneError.
  async::Task<ViewAnswer> viewSend(std::string id);

 private:
  std::shared_ptr<api::HttpClient> http_;
};

// The meta verdict for an answer, at `nowMs`.
SendMetaResult classifySendMeta(const SendMeta& meta, double nowMs);

// origin (trailing "/" removed) + "/s/" + encoded id + "#" + key.
std::string buildSendLink(std::string_view origin, std::string_view id, std::string_view key);
std::optional<std::string> idFromPathname(std::string_view path);
std::optional<std::string> keyFromHash(std::string_view hash);

// "expired", "soon", "in 5 minutes", "in 2 hours", "in 1 day", ...
std::string expiresInWords(std::string_view expiresAt, std::optional<double> nowMs = std::nullopt);
std::string viewsLabel(double n);

// Milliseconds since the epoch, like Date.now().
double nowMillis();

}  // namespace brevane::send
