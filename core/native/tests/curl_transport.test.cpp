/*
 * Exercises CurlTransport end to end: a real cpp-httplib server runs on loopback, and
 * api::HttpClient sends through the transport while a real-time EventLoop drives it. Each test
 * gets a fresh server, loop, transport, token storage and client. The tests check the bytes and
 * headers that reach the server, how error statuses and refused connections surface, that 25
 * exchanges are truly concurrent, and that cancelling mid-flight aborts one exchange and leaves
 * the transport usable.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/api_error.h"
#include "api/http_client.h"
#include "api/vault_api_client.h"
#include "async/event_loop.h"
#include "async/sleep.h"
#include "async/when_all.h"
#include "native/curl_transport.h"

using namespace brevane;

namespace {

// A real HTTP server on loopback, on a free port, with enough threads to hold many slow
// requests at once.
class LoopbackServer {
 public:
  LoopbackServer() {
    // Forty workers leave room for all 25 /gather requests to be held at once. With fewer workers
    // than gatherCount, the peak could never reach the count, and every held request would sit out
    // the ten-second timeout.
    server_.new_task_queue = [] { return new httplib::ThreadPool(40); };
    // Lets one kept-alive connection carry many requests before the server closes it, so
    // connection reuse across tests and requests is not cut short.
    server_.set_keep_alive_max_count(1000);
    // The echo routes for the four methods share one handler; ".*" matches any rest of the path,
    // including percent-encoded slashes.
    server_.Post("/echo/.*",
                 [](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
    server_.Get("/echo/.*",
                [](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
    server_.Put("/echo/.*",
                [](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
    server_.Delete("/echo/.*",
                   [](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
    // 300 ms is long enough for the cancellation test to see the exchange still busy after 50 ms
    // and to abort it mid-flight.
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      res.set_content(R"({"ok":true})", "application/json");
    });
    // Holds every request until `gatherCount` of them are there at the same time (or ten
    // seconds pass), so the count shows how many were really in flight together.
    server_.Get("/gather", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++waiting_;
      // Records the peak number of handlers inside at the same time; waiting_ alone would fall
      // again as requests finish.
      maxConcurrent_ = std::max(maxConcurrent_, waiting_);
      // Wakes earlier arrivals so they re-check the peak each time a new request comes in.
      gathered_.notify_all();
      // The predicate tests the peak, not the current count. Once 25 have been inside together,
      // everyone leaves, and any later arrival passes straight through. Example with gatherCount
      // 25: the 25th arrival raises maxConcurrent_ to 25, its notify releases the other 24, and
      // all 25 answer.
      gathered_.wait_for(lock, std::chrono::seconds(10),
                         [this] { return maxConcurrent_ >= gatherCount; });
      --waiting_;
      ++completed_;
      res.set_content(R"({"ok":true})", "application/json");
    });
    server_.Get("/teapot", [](const httplib::Request&, httplib::Response& res) {
      res.status = 418;
      res.set_content(R"({"code":"teapot"})", "application/json");
    });
    server_.Get("/empty",
                [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // Binding before listening fixes the port, so url() is valid as soon as the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so it runs on its own thread; the loop below waits until it
    // accepts, so no test connects too early.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    // stop() makes listen_after_bind return, which lets the join complete.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int maxConcurrent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxConcurrent_;
  }
  int completed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return completed_;
  }
  // Public, so a test can change how many simultaneous requests /gather waits for.
  int gatherCount = 25;

 private:
  // Reflects the request back as JSON so tests can assert on what the transport actually sent.
  // target is the raw request target, with its query and percent-encoding intact.
  static void echo(const httplib::Request& req, httplib::Response& res) {
    Json headers = Json::object();
    // If a header name repeats, the later value overwrites the earlier one in the JSON object.
    for (const auto& [name, value] : req.headers) headers[name] = value;
    Json answer = Json::object();
    answer["method"] = req.method;
    answer["path"] = req.path;
    answer["target"] = req.target;
    answer["headers"] = headers;
    answer["body"] = req.body;
    res.set_content(answer.dump(), "application/json");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable gathered_;
  int waiting_ = 0;
  int maxConcurrent_ = 0;
  int completed_ = 0;
};

// A loopback port where nothing listens: bound, read and closed again.
int closedPort() {
  // Binding to port 0 lets the kernel choose a free port, and getsockname reads which one it
  // chose. After close, nothing listens there, so a connection to it is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // sin_port is in network byte order and is converted back for the caller.
  return ntohs(address.sin_port);
}

// Members initialise in declaration order. The server comes first so url() is ready for the
// client's base URL. The loop precedes curl and is destroyed after it, which meets the rule that
// the loop outlives the transport.
class CurlTransportTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  async::EventLoop loop{async::EventLoop::Time::Real};
  std::shared_ptr<native::CurlTransport> curl = std::make_shared<native::CurlTransport>(loop);
  std::shared_ptr<api::MemoryTokenStorage> storage = std::make_shared<api::MemoryTokenStorage>();
  api::HttpClient client{{server.url() + "/", storage, curl}};
};

}  // namespace

TEST_F(CurlTransportTest, SendsTheRequestTheClientBuilt) {
  // Stored tokens make the client add "Authorization: Bearer tok".
  loop.runTask(storage->setTokens({"tok", "ref", 0}));
  api::RequestOptions options;
  options.ifMatch = Json(3);
  // The body {"k":"é"} is 9 characters but 10 bytes in UTF-8, because é takes two bytes.
  // Content-Length 10 therefore shows that bytes were counted. The %2F must reach the server
  // undecoded in the target.
  auto answer = loop.runTask(client.put("/echo/a%2Fb?x=1", Json::parse(R"({"k":"é"})"), options));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["method"], "PUT");
  EXPECT_EQ((*answer)["target"], "/echo/a%2Fb?x=1");
  EXPECT_EQ((*answer)["body"], R"({"k":"é"})");
  const Json& headers = (*answer)["headers"];
  EXPECT_EQ(headers["Accept"], "application/json");
  EXPECT_EQ(headers["Content-Type"], "application/json");
  EXPECT_EQ(headers["Authorization"], "Bearer tok");
  EXPECT_EQ(headers["If-Match"], "3");
  EXPECT_EQ(headers["Content-Length"], "10");
  EXPECT_FALSE(headers.contains("Expect"));
}

// Without a body, the request still declares Content-Length 0 but carries no Content-Type.
TEST_F(CurlTransportTest, BodilessPostCarriesNoContentType) {
  auto answer = loop.runTask(client.post("/echo/logout"));
  const Json& headers = (*answer)["headers"];
  EXPECT_EQ((*answer)["body"], "");
  EXPECT_FALSE(headers.contains("Content-Type"));
  EXPECT_EQ(headers["Content-Length"], "0");
  auto deleted = loop.runTask(client.del("/echo/x"));
  EXPECT_EQ((*deleted)["method"], "DELETE");
}

TEST_F(CurlTransportTest, ServerFailuresBecomeApiErrorsWithTheReasonPhrase) {
  try {
    loop.runTask(client.get("/teapot"));
    FAIL();
  } catch (const api::ApiError& e) {
    EXPECT_EQ(e.status(), 418);
    EXPECT_STREQ(e.what(), "I'm a teapot");
    EXPECT_EQ(e.code(), "teapot");
  }
  try {
    loop.runTask(client.get("/missing"));
    FAIL();
  } catch (const api::ApiError& e) {
    EXPECT_EQ(e.status(), 404);
    EXPECT_STREQ(e.what(), "Not Found");
  }
  // A 204 with no body gives no JSON value rather than an error.
  EXPECT_EQ(loop.runTask(client.get("/empty")), std::nullopt);
}

TEST_F(CurlTransportTest, RefusedConnectionIsANetworkFailure) {
  // The token storage is null, since this request never authenticates.
  api::HttpClient refused({"http://127.0.0.1:" + std::to_string(closedPort()), nullptr, curl});
  try {
    loop.runTask(refused.get("/v1/health"));
    FAIL();
  } catch (const api::ApiError&) {
    FAIL() << "not a server answer";
  } catch (const Error& e) {
    std::string message = e.what();
    EXPECT_NE(message.find("fetch"), std::string::npos) << message;
    EXPECT_NE(message.find("network"), std::string::npos) << message;
  }
  // The failed exchange has left the in-flight set.
  EXPECT_FALSE(curl->busy());
}

// /gather holds each request until 25 are present together. If the transport ran them one after
// another, the peak would stay at 1 and each request would wait ten seconds.
TEST_F(CurlTransportTest, TwentyFiveRequestsAreInFlightAtOnce) {
  std::vector<async::Task<api::HttpClient::Answer>> requests;
  for (int i = 0; i < 25; ++i) requests.push_back(client.get("/gather"));
  auto answers = loop.runTask(async::whenAll<api::HttpClient::Answer>(std::move(requests)));
  ASSERT_EQ(answers.size(), 25u);
  for (const auto& answer : answers) EXPECT_EQ(jsonStringify(*answer), R"({"ok":true})");
  EXPECT_EQ(server.completed(), 25);
  // The server held every request until all 25 were there at the same time.
  EXPECT_EQ(server.maxConcurrent(), 25);
}

TEST_F(CurlTransportTest, CancellingAbortsAnExchangeInFlight) {
  async::CancellationSource source;
  api::RequestOptions options;
  options.signal = source.token();
  std::string failure;
  // Started detached so the test can cancel while the exchange runs. The callback records the
  // error's name, which ends the runUntil below.
  async::start<api::HttpClient::Answer>(client.get("/slow", options),
                                        [&](async::Outcome<api::HttpClient::Answer> outcome) {
                                          try {
                                            std::move(outcome).get();
                                          } catch (const Error& e) {
                                            failure = e.name();
                                          }
                                        });
  // Runs the loop for 50 ms so curl can connect and send while /slow is still sleeping.
  loop.runTask(async::sleepFor(loop, 50));
  EXPECT_TRUE(curl->busy());
  source.cancel();
  loop.runUntil([&] { return !failure.empty(); });
  EXPECT_EQ(failure, "AbortError");
  EXPECT_FALSE(curl->busy());
  // The transport stays usable.
  EXPECT_EQ((*loop.runTask(client.get("/echo/after")))["path"], "/echo/after");
}
