/*
 * Makes HTTP requests through libcurl's multi interface, with progress driven by the event loop
 * this transport registers with. send() configures an easy handle whose Exchange holds the
 * response, any error and the waiting coroutine. It adds the handle to the multi handle and to
 * inFlight_, then suspends. wait() advances transfers, records status or error for each finished
 * handle, removes them and resumes their senders through finish(). Cancellation takes an exchange
 * out of inFlight_ and schedules finish() from the loop instead. inFlight_ membership decides
 * which of the two paths completes an exchange.
 */
#include "native/curl_transport.h"

#include <curl/curl.h>

#include <mutex>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "common/error.h"

namespace brevane::native {

namespace {

void initCurlOnce() {
  // libcurl's global setup runs once per process, before the first multi handle is created.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLM* multiOf(void* multi) {
  return static_cast<CURLM*>(multi);
}

// Browsers word transport failures with "fetch" ("Failed to fetch", "fetch failed"), and
// callers recognise network trouble by it.
std::string networkFailure(const std::string& detail) {
  // The message always begins with "fetch failed", which is what callers look for to recognise
  // network trouble.
  return "fetch failed: network error (" + detail + ")";
}

}  // namespace

// Each Exchange is owned by its send() coroutine. Raw pointers to it are handed to libcurl's
// callbacks and its private slot, so it must stay alive while its easy handle is in the multi
// handle. The destructor frees the header list and the easy handle.
struct CurlTransport::Exchange {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  platform::HttpResponse response;
  std::string error;
  // libcurl writes a detailed message here when a transfer fails. It stays empty otherwise, and
  // wait() checks it before falling back to the generic text.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  bool aborted = false;
  bool finished = false;
  std::coroutine_handle<> waiter;

  ~Exchange() {
    if (headers) curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }
};

namespace {

// Body data is appended as it arrives. Returning the full size tells libcurl that everything was
// taken; any other count would abort the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<CurlTransport::Exchange*>(user)->response.body.append(data, size * count);
  return size * count;
}

// Called once per header line, status lines included, with the line ending still attached.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<CurlTransport::Exchange*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a redirect or 100 Continue) starts a new answer.
    exchange->response.headers.clear();
    auto first = line.find(' ');
    auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    exchange->response.statusText = second == std::string::npos ? "" : line.substr(second + 1);
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    exchange->response.headers.emplace_back(line.substr(0, colon), value);
  }
  return size * count;
}

// An exchange that has already finished does not suspend. Otherwise the handle is stored for
// finish() to resume, and suspension always happens.
class ExchangeDone {
 public:
  explicit ExchangeDone(CurlTransport::Exchange* exchange) : exchange_(exchange) {}
  bool await_ready() const noexcept { return exchange_->finished; }
  bool await_suspend(std::coroutine_handle<> waiter) noexcept {
    exchange_->waiter = waiter;
    return true;
  }
  void await_resume() const noexcept {}

 private:
  CurlTransport::Exchange* exchange_;
};

}  // namespace

// Registering the transport with the loop goes last, after the multi handle exists, so
// registration never involves a transport that failed to start.
CurlTransport::CurlTransport(async::EventLoop& loop) : loop_(loop) {
  initCurlOnce();
  multi_ = curl_multi_init();
  if (!multi_) throw Error(networkFailure("could not start libcurl"));
  loop_.addIoSource(*this);
}

// Handles still in flight are detached before the multi handle is cleaned up. Their Exchange
// objects belong to the suspended send() coroutines and are not freed here.
CurlTransport::~CurlTransport() {
  loop_.removeIoSource(*this);
  for (Exchange* exchange : inFlight_) curl_multi_remove_handle(multiOf(multi_), exchange->easy);
  curl_multi_cleanup(multiOf(multi_));
}

bool CurlTransport::busy() const {
  return !inFlight_.empty();
}

async::Task<platform::HttpResponse> CurlTransport::send(platform::HttpRequest request) {
  // An already-cancelled signal throws before any libcurl resource is created.
  request.signal.throwIfCancelled();
  auto exchange = std::make_unique<Exchange>();
  CURL* easy = exchange->easy = curl_easy_init();
  if (!easy) throw Error(networkFailure("could not start libcurl"));

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Only http and https are allowed, both for the first request and for any redirect.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Like fetch: follow redirects, decode compressed answers, no signals on this thread.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
  // An empty encoding string asks for every encoding libcurl supports and has it decode the
  // answer.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, exchange->errorBuffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, exchange.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, exchange.get());
  // The private pointer is how wait() finds the Exchange again from a finished easy handle.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, exchange.get());

  // GET and HEAD have their own options, and any other method is sent as a custom verb.
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  bool hasContentType = false;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    exchange->headers = curl_slist_append(exchange->headers, line.c_str());
    // Comparing name.size() + 1 characters includes the name's terminator, so only a whole-name
    // match, in any letter case, counts. "content-type" matches, but "Content-Type-X" and
    // "Content" do not.
    if (curl_strnequal(name.c_str(), "Content-Type", name.size() + 1)) hasContentType = true;
  }
  // fetch sends "Content-Length: 0" for these methods without a body; so do we.
  bool sendsBody = request.body || request.method == "POST" || request.method == "PUT" ||
                   request.method == "PATCH";
  if (sendsBody) {
    // The size is set before COPYPOSTFIELDS so that libcurl copies exactly that many bytes.
    // Because libcurl keeps its own copy, the temporary empty string and the request can go away.
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    // libcurl's own defaults for bodies that fetch would not send.
    if (!hasContentType) exchange->headers = curl_slist_append(exchange->headers, "Content-Type:");
    exchange->headers = curl_slist_append(exchange->headers, "Expect:");
  }
  // The list stays owned by the exchange and is freed only in its destructor, after the handle has
  // left the multi handle.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange->headers);

  if (CURLMcode code = curl_multi_add_handle(multiOf(multi_), easy); code != CURLM_OK)
    throw Error(networkFailure(curl_multi_strerror(code)));
  inFlight_.insert(exchange.get());

  Exchange* raw = exchange.get();
  // If wait() has already removed the exchange, its resumption is already on the way, so
  // cancelling does nothing.
  async::CancellationRegistration registration = request.signal.onCancel([this, raw] {
    if (!inFlight_.count(raw)) return;  // already complete, about to be resumed
    curl_multi_remove_handle(multiOf(multi_), raw->easy);
    inFlight_.erase(raw);
    raw->aborted = true;
    // Resume from the loop, not inside the caller of cancel().
    loop_.setTimeout(0, [this, raw] { finish(*raw); });
  });

  co_await ExchangeDone(raw);
  // The registration is dropped once resumed, so the cancel callback can no longer reach raw after
  // the exchange is freed on return.
  registration.reset();

  // A cancelled exchange throws AbortError, which takes precedence over any transfer error
  // recorded before the abort.
  if (exchange->aborted) throw async::AbortError();
  if (!exchange->error.empty()) throw Error(networkFailure(exchange->error));
  co_return std::move(exchange->response);
}

void CurlTransport::finish(Exchange& exchange) {
  exchange.finished = true;
  if (exchange.waiter) async::resumeHandle(std::exchange(exchange.waiter, {}));
}

// With timeoutMs of 0, or nothing running, this only performs pending work and never blocks in
// poll.
void CurlTransport::wait(int timeoutMs) {
  CURLM* multi = multiOf(multi_);
  int running = 0;
  curl_multi_perform(multi, &running);
  if (timeoutMs > 0 && running > 0) {
    curl_multi_poll(multi, nullptr, 0, timeoutMs, nullptr);
    curl_multi_perform(multi, &running);
  }
  // Collect first, resume afterwards: resumed tasks may start new exchanges.
  std::vector<Exchange*> done;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    // Only messages reporting a finished transfer are handled; anything else is skipped.
    if (message->msg != CURLMSG_DONE) continue;
    Exchange* exchange = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
    // The status code is read only for transfers that succeeded. A failure keeps libcurl's
    // detailed buffer text if any, or else the generic text for the result code.
    if (message->data.result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      exchange->response.status = static_cast<int>(status);
    } else {
      exchange->error = exchange->errorBuffer[0] ? exchange->errorBuffer
                                                 : curl_easy_strerror(message->data.result);
    }
    done.push_back(exchange);
  }
  // Handles are removed and inFlight_ cleared before anyone is resumed, because a resumed send()
  // frees its Exchange and may start new transfers.
  for (Exchange* exchange : done) {
    curl_multi_remove_handle(multi, exchange->easy);
    inFlight_.erase(exchange);
  }
  for (Exchange* exchange : done) finish(*exchange);
}

}  // namespace brevane::native
