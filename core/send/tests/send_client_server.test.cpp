// The Send client against the reference server on a loopback port, over libcurl.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/api_error.h"
#include "api/http_client.h"
#include "async/event_loop.h"
#include "async/when_all.h"
#include "crypto/send_secret.h"
#include "native/curl_transport.h"
#include "send/send_client.h"
#include "testing/reference_server.h"
#include "text/js_date.h"

namespace brevane::send {
namespace {

// Forwards to libcurl and keeps the Authorization header of every request.
class HeaderRecorder : public platform::HttpTransport {
 public:
  // Wraps the real curl transport, so every request still reaches the server.
  explicit HeaderRecorder(std::shared_ptr<platform::HttpTransport> inner)
      : inner_(std::move(inner)) {}
  // One entry per request in send order, "(none)" when no Authorization header was set; a repeated
  // header keeps its last value.
  std::vector<std::string> authorization;
  // Recording happens before forwarding, so a request whose exchange fails is still counted.
  async::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
    std::string auth = "(none)";
    for (const auto& [name, value] : request.headers) {
      if (name == "Authorization") auth = value;
    }
    authorization.push_back(auth);
    co_return co_await inner_->send(std::move(request));
  }

 private:
  std::shared_ptr<platform::HttpTransport> inner_;
};

class SendServer : public ::testing::Test {
 protected:
  // One server serves the whole suite, so ids made by earlier tests stay in its in-memory
  // database. When the binary is absent server_ stays null and every test skips in SetUp.
  static void SetUpTestSuite() {
    if (std::filesystem::exists(brevane::testing::referenceServerBinary()))
      server_ = new brevane::testing::ReferenceServer("send");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "brevane-server not built";
    // Built fresh for each test: the recorder wraps curl so each test sees only its own requests,
    // and the token storage starts empty.
    recorder = std::make_shared<HeaderRecorder>(curl);
    tokens = std::make_shared<api::MemoryTokenStorage>();
    client = std::make_shared<SendClient>(std::make_shared<api::HttpClient>(
        api::HttpClientOptions{server_->origin(), tokens, recorder}));
  }
  // Drives the task to completion on the loop; the tests rely on the task's exception reaching the
  // caller through this call.
  template <typename T>
  T run(async::Task<T> task) {
    return loop->runTask(std::move(task));
  }
  // Seals a fixed plaintext under a fresh key, hands the key fragment out when asked, and creates
  // a one-hour send with no passphrase and no email.
  CreateSendAnswer create(int maxViews, std::string* key = nullptr) {
    const auto sealed = crypto::sealSecret("the secret");
    if (key) *key = sealed.keyFragment;
    return run(client->createSend({sealed.blob, maxViews, 3600, false, std::nullopt}));
  }

  static brevane::testing::ReferenceServer* server_;
  // Declared before curl, which is built from *loop; members are initialised in declaration order.
  std::shared_ptr<async::EventLoop> loop = std::make_shared<async::EventLoop>();
  std::shared_ptr<native::CurlTransport> curl = std::make_shared<native::CurlTransport>(*loop);
  std::shared_ptr<HeaderRecorder> recorder;
  std::shared_ptr<api::MemoryTokenStorage> tokens;
  std::shared_ptr<SendClient> client;
};

brevane::testing::ReferenceServer* SendServer::server_ = nullptr;

// Walks a two-view send to its end: meta shows 2, views leave 1 then 0, after which meta says gone
// and viewing raises SendGoneError. An unknown id gives unknown meta and also SendGoneError on
// view.
TEST_F(SendServer, CreateMetaViewUntilGone) {
  std::string key;
  const CreateSendAnswer created = create(2, &key);
  EXPECT_FALSE(created.id.empty());
  EXPECT_TRUE(text::parseJsDate(created.expiresAt).has_value());

  const SendMetaResult meta = run(client->getSendMeta(created.id));
  ASSERT_EQ(meta.status, "ok");
  EXPECT_EQ(meta.meta->viewsRemaining, 2);
  EXPECT_FALSE(meta.meta->passphraseProtected);
  EXPECT_EQ(meta.meta->expiresAt, created.expiresAt);

  const ViewAnswer first = run(client->viewSend(created.id));
  EXPECT_EQ(first.viewsRemaining, 1);
  // Only the key fragment kept on the client opens the blob the server handed back.
  EXPECT_EQ(crypto::openSecret(first.blob, key), "the secret");
  EXPECT_EQ(run(client->viewSend(created.id)).viewsRemaining, 0);

  EXPECT_EQ(run(client->getSendMeta(created.id)).status, "gone");
  try {
    run(client->viewSend(created.id));
    FAIL();
  } catch (const SendGoneError& e) {
    EXPECT_STREQ(e.what(), "This secret is no longer available.");
    EXPECT_STREQ(e.name(), "SendGoneError");
  }
  EXPECT_EQ(run(client->getSendMeta("no-such-id")).status, "unknown");
  EXPECT_THROW(run(client->viewSend("no-such-id")), SendGoneError);
  // Without a stored token nothing carries one.
  for (const auto& auth : recorder->authorization) EXPECT_EQ(auth, "(none)");
}

// Four views of a one-view send run at once. whenAllSettled keeps every outcome, and any failure
// other than SendGoneError escapes the catch and fails the test.
TEST_F(SendServer, RacingLastViewHasOneWinner) {
  const CreateSendAnswer created = create(1);
  std::vector<async::Task<ViewAnswer>> views;
  for (int i = 0; i < 4; ++i) views.push_back(client->viewSend(created.id));
  const auto outcomes = run(async::whenAllSettled<ViewAnswer>(std::move(views)));
  int won = 0, gone = 0;
  for (const auto& outcome : outcomes) {
    if (outcome.ok()) {
      ++won;
      continue;
    }
    try {
      std::rethrow_exception(outcome.error);
    } catch (const SendGoneError&) {
      ++gone;
    }
  }
  EXPECT_EQ(won, 1);
  EXPECT_EQ(gone, 3);
}

TEST_F(SendServer, BearerTokenOnlyOnCreateAndOnlyWhenStored) {
  // With a token stored, create carries it while meta and view still send none.
  run(tokens->setTokens({"stale-token", "refresh", 0}));
  const CreateSendAnswer created = create(1);  // the server ignores a stale token here
  run(client->getSendMeta(created.id));
  run(client->viewSend(created.id));
  // Exactly three requests means nothing else, such as a refresh, was sent because of the stale
  // token.
  ASSERT_EQ(recorder->authorization.size(), 3u);
  EXPECT_EQ(recorder->authorization[0], "Bearer stale-token");
  EXPECT_EQ(recorder->authorization[1], "(none)");
  EXPECT_EQ(recorder->authorization[2], "(none)");
}

TEST_F(SendServer, OtherFailuresPropagate) {
  try {
    // A blob the server cannot read is refused with 400, which surfaces as ApiError rather than
    // SendGoneError.
    run(client->createSend({"not an envelope", 1, 3600, false, std::nullopt}));
    FAIL();
  } catch (const api::ApiError& e) {
    EXPECT_EQ(e.status(), 400);
  }
}

}  // namespace
}  // namespace brevane::send
