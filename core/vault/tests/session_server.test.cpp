// The session against the real reference server on a loopback port, over libcurl.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "api/api_error.h"
#include "api/request_bodies.h"
#include "async/event_loop.h"
#include "common/error.h"
#include "crypto/kdf.h"
#include "crypto/totp.h"
#include "native/curl_transport.h"
#include "testing/reference_server.h"
#include "vault/item_state.h"
#include "vault/sealing.h"
#include "vault/templates.h"
#include "vault/tests/session_fakes.h"
#include "vault/vault_session.h"

namespace brevane::vault {
namespace {

// The real server, started once per test on a free loopback port.
struct ServerProcess : brevane::testing::ReferenceServer {
  ServerProcess() : ReferenceServer("vault") {}
};

// Forwards to libcurl and keeps the path of every request.
class RecordingTransport : public platform::HttpTransport {
 public:
  // Shares ownership of the inner transport, which does the real sending.
  explicit RecordingTransport(std::shared_ptr<platform::HttpTransport> inner)
      : inner_(std::move(inner)) {}
  std::vector<std::string> paths;
  // Changes answers on their way in, as a hostile server would.
  std::function<void(const std::string& path, platform::HttpResponse&)> rewrite;
  // The path is recorded before forwarding, so it is kept even if the inner send fails. rewrite
  // runs on the received answer before the session sees it. The URL must contain /v1, or substr
  // throws.
  async::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
    const std::string path = request.url.substr(request.url.find("/v1"));
    paths.push_back(request.method + " " + path);
    platform::HttpResponse response = co_await inner_->send(std::move(request));
    if (rewrite) rewrite(path, response);
    co_return response;
  }

 private:
  std::shared_ptr<platform::HttpTransport> inner_;
};

class VaultSessionServer : public ::testing::Test {
 protected:
  struct Device {
    std::shared_ptr<RecordingTransport> transport;
    std::shared_ptr<api::MemoryTokenStorage> tokens;
    std::shared_ptr<testing::FakeNotifier> notifier;
    std::shared_ptr<VaultSession> session;
  };

  // Runs once for the whole suite, so all tests share one server and its accounts. Without the
  // binary, server_ stays null and SetUp skips every test.
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(::brevane::testing::referenceServerBinary())) return;
    server_ = new ServerProcess();
  }
  // delete on a null pointer does nothing, so this also works when setup found no binary.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (server_ == nullptr)
      GTEST_SKIP() << "brevane-server not built at " << ::brevane::testing::referenceServerBinary();
  }

  // Each device gets its own recorder, token storage, notifier, clipboard and session, while all
  // devices share the fixture's loop and libcurl transport. Two devices are therefore two separate
  // clients of one server account.
  Device device() {
    Device d;
    d.transport = std::make_shared<RecordingTransport>(curl);
    d.tokens = std::make_shared<api::MemoryTokenStorage>();
    d.notifier = std::make_shared<testing::FakeNotifier>();
    SessionServices s;
    s.api = std::make_shared<api::VaultApiClient>(
        api::VaultApiClientOptions{server_->origin(), d.tokens, d.transport, "/v1", loop});
    s.tokenStorage = d.tokens;
    s.clock = loop;
    s.clipboard = std::make_shared<testing::FakeClipboard>();
    s.notifier = d.notifier;
    s.userAgent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0";
    s.pageOrigin = "http://app.test";
    d.session = VaultSession::create(std::move(s));
    return d;
  }
  static std::string uniqueEmail(const std::string& name) {
    static int n = 0;
    return " " + name + std::to_string(getpid()) + "-" + std::to_string(++n) + "@Example.COM ";
  }
  template <typename T>
  T run(async::Task<T> task) {
    return loop->runTask(std::move(task));
  }
  // Returns "(absent)" when the session does not hold the item, so tests can assert that an item
  // was removed.
  static std::string title(const VaultSession& s, const std::string& id) {
    for (const auto& item : s.items()) {
      if (item.id == id) return item.plain.overview.title;
    }
    return "(absent)";
  }
  // Throws instead of returning a sentinel because a reference must be returned.
  const ItemView& held(const VaultSession& s, const std::string& id) {
    for (const auto& item : s.items()) {
      if (item.id == id) return item;
    }
    throw Error("not held: " + id);
  }
  // Parameters are taken by value so they live in the coroutine frame across the await. The plain
  // item is copied out and changed, so the change reaches the session only through updateItem.
  async::Task<void> edit(std::shared_ptr<VaultSession> s, std::string id, std::string newTitle) {
    PlainItem plain = held(*s, id).plain;
    plain.overview.title = newTitle;
    co_await s->updateItem(id, std::move(plain));
  }

  static ServerProcess* server_;
  // loop is declared before curl, and members initialise in declaration order, so *loop already
  // exists when curl is built.
  std::shared_ptr<async::EventLoop> loop = std::make_shared<async::EventLoop>();
  std::shared_ptr<native::CurlTransport> curl = std::make_shared<native::CurlTransport>(*loop);
};

ServerProcess* VaultSessionServer::server_ = nullptr;

TEST_F(VaultSessionServer, RegisterLockSignInAgain) {
  Device a = device();
  // The address given has spaces and mixed case, so the returned email must already be in
  // normalised form.
  const RegisterResult r = run(a.session->registerAccount(uniqueEmail("Reg"), "correct horse"));
  EXPECT_EQ(r.email, api::normalizeEmail(r.email));
  EXPECT_EQ(r.signInAddress, "http://app.test");
  EXPECT_TRUE(a.session->currentDeviceId().has_value());
  const ItemView login = run(a.session->createItem("login", a.session->vaults().at(0).id));

  a.session->lock();
  // Lets any work queued by lock run before the check that the items are gone.
  loop->runReady();
  EXPECT_TRUE(a.session->items().empty());
  // A wrong password on the locked session must throw ApiError.
  EXPECT_THROW(run(a.session->unlock(r.email, "wrong horse", r.secretKey)), api::ApiError);

  Device b = device();
  // The second device needs the password and the secret key from registration; unlike the
  // registering device, it reports no device id.
  run(b.session->unlock(r.email, "correct horse", r.secretKey));
  EXPECT_STREQ(b.session->lockState(), "unlocked");
  EXPECT_EQ(b.session->currentDeviceId(), std::nullopt);
  ASSERT_EQ(b.session->vaults().size(), 1u);
  // Registration creates exactly one vault, named Personal.
  EXPECT_EQ(b.session->vaults()[0].name, "Personal");
  EXPECT_EQ(title(*b.session, login.id), "Login");
}

TEST_F(VaultSessionServer, TwoFactorSignIn) {
  Device a = device();
  const RegisterResult r = run(a.session->registerAccount(uniqueEmail("Mfa"), "pw for mfa"));
  auto& api = *a.session->services().api;
  // MFA is enabled through the raw API client with a code generated from the returned secret, and
  // the session is then told about it directly.
  const Json setup = *run(api.mfaSetup());
  const std::string secret = setup.at("secret").get<std::string>();
  crypto::TotpConfig config;
  config.secret = secret;
  run(api.mfaEnable(crypto::generateTotp(config)));
  a.session->setMfaEnabled(true);
  a.session->lock();
  loop->runReady();

  Device b = device();
  // An unlock without a code reports mfaRequired, leaves the session locked and stores no tokens.
  const UnlockResult first = run(b.session->unlock(r.email, "pw for mfa", r.secretKey));
  EXPECT_TRUE(first.mfaRequired);
  EXPECT_STREQ(b.session->lockState(), "locked");
  EXPECT_FALSE(run(b.tokens->getTokens()).has_value());
  // The step used to enable is spent; the next one is accepted.
  const std::string code = crypto::generateTotp(config, crypto::nowMs() + 30'000);
  const UnlockResult second = run(b.session->unlock(r.email, "pw for mfa", r.secretKey, code));
  EXPECT_FALSE(second.mfaRequired);
  EXPECT_STREQ(b.session->lockState(), "unlocked");
  EXPECT_TRUE(b.session->mfaEnabled());
}

TEST_F(VaultSessionServer, ItemsInTwoVaultsAndStates) {
  Device a = device();
  const RegisterResult r = run(a.session->registerAccount(uniqueEmail("Two"), "pw two"));
  const std::string personal = a.session->vaults().at(0).id;
  const VaultView work = run(a.session->createVault("Work"));
  // The new vault follows Personal, so its position is 1.
  EXPECT_EQ(work.position, 1);
  PlainItem card = newItemFromTemplate("credit-card", {"Visa"});
  // Fills the first field of the card's first section; the second device must see that value as
  // the subtitle.
  card.sections[0].fields[0].value = "Ann Example";
  const ItemView inWork = run(a.session->createItem("credit-card", work.id, card));
  const ItemView inPersonal = run(a.session->createItem("secure-note", personal));

  // Favourite, archive and trash are each saved to the server, so a fresh sign-in on device b must
  // see all three states.
  run(a.session->toggleFavorite(inWork.id));
  run(a.session->archiveItem(inPersonal.id, true));
  run(a.session->trashItem(inWork.id));
  EXPECT_EQ(itemState(held(*a.session, inWork.id)), "trashed");

  Device b = device();
  run(b.session->unlock(r.email, "pw two", r.secretKey));
  ASSERT_EQ(b.session->vaults().size(), 2u);
  EXPECT_EQ(b.session->vaults()[1].name, "Work");
  const ItemView& card2 = held(*b.session, inWork.id);
  EXPECT_EQ(card2.vaultId, work.id);
  EXPECT_EQ(card2.plain.overview.subtitle, "Ann Example");
  EXPECT_TRUE(card2.plain.favorite);
  EXPECT_EQ(itemState(card2), "trashed");
  EXPECT_EQ(itemState(held(*b.session, inPersonal.id)), "archived");

  run(b.session->restoreItem(inWork.id));
  EXPECT_EQ(itemState(held(*b.session, inWork.id)), "active");
  run(b.session->renameVault(work.id, "Job"));
  // Changes made on b reach a only when a refreshes.
  run(a.session->refresh());
  EXPECT_EQ(a.session->vaults()[1].name, "Job");
  EXPECT_EQ(itemState(held(*a.session, inWork.id)), "active");
}

TEST_F(VaultSessionServer, ConflictTakeServerAndKeepMine) {
  Device a = device();
  const RegisterResult r = run(a.session->registerAccount(uniqueEmail("Conf"), "pw conf"));
  const ItemView item = run(a.session->createItem("login", a.session->vaults().at(0).id));
  Device b = device();
  run(b.session->unlock(r.email, "pw conf", r.secretKey));

  // b saves first and moves the server version on. a's save still carries the old version, so the
  // server refuses it as a conflict and the session asks the user instead of overwriting.
  run(edit(b.session, item.id, "From B"));
  run(edit(a.session, item.id, "From A"));
  ASSERT_EQ(a.notifier->messages(),
            std::vector<std::string>{"This item changed on another device"});
  // Until the user chooses, a keeps its held copy.
  EXPECT_EQ(title(*a.session, item.id), "Login");
  // The title is checked straight after the click with no loop run, so taking the server copy must
  // apply at once.
  a.notifier->shown.back().action->onClick();  // "Take server"
  EXPECT_EQ(title(*a.session, item.id), "From B");

  run(edit(b.session, item.id, "From B again"));
  run(edit(a.session, item.id, "From A again"));
  ASSERT_EQ(a.notifier->shown.size(), 2u);
  EXPECT_EQ(a.notifier->shown.back().cancel->label, "Keep mine");
  // Keeping mine resends a's copy, which completes on the loop, so the test runs the loop until
  // the title arrives.
  a.notifier->shown.back().cancel->onClick();
  loop->runUntil([&] { return title(*a.session, item.id) == "From A again"; });
  run(b.session->refresh());
  EXPECT_EQ(title(*b.session, item.id), "From A again");
}

TEST_F(VaultSessionServer, ItemWhoseSecondCallFailedDisappears) {
  Device a = device();
  run(a.session->registerAccount(uniqueEmail("Half"), "pw half"));
  const std::string vaultId = a.session->vaults().at(0).id;
  // What a failed second call leaves: an item still sealed for "new".
  PlainItem plain = newItemFromTemplate("password", {"Half"});
  plain.overview = deriveOverview(plain);
  api::CreateItemBody body{vaultId, "password",
                           sealItemContent(plain, a.session->vaultKeyFor(vaultId), "new", vaultId)};
  const Json created = *run(a.session->services().api->createItem(std::move(body)));
  run(a.session->createItem("login", vaultId));
  run(a.session->refresh());
  EXPECT_EQ(title(*a.session, created.at("id").get<std::string>()), "(absent)");
  EXPECT_EQ(a.session->items().size(), 1u);
}

TEST_F(VaultSessionServer, KdfBelowFloorFailsBeforeLogin) {
  Device a = device();
  const RegisterResult r = run(a.session->registerAccount(uniqueEmail("Weak"), "pw weak"));
  a.session->lock();
  loop->runReady();
  // The server answers parameters below the floor (one pass of Argon2id).
  a.transport->rewrite = [](const std::string& path, platform::HttpResponse& response) {
    if (path != "/v1/auth/prelogin") return;
    Json body = jsonParse(response.body);
    // With iterations set to 1 in the prelogin answer, unlock must refuse before sending anything
    // further.
    body["kdfParams"]["iterations"] = 1;
    response.body = jsonStringify(body);
  };
  // Cleared after the lock so that only the requests made by unlock are compared.
  a.transport->paths.clear();
  try {
    run(a.session->unlock(r.email, "pw weak", r.secretKey));
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("below safe floor"), std::string::npos) << e.what();
  }
  // Only prelogin went out, so the floor check runs before login and no authKey reaches the
  // server.
  EXPECT_EQ(a.transport->paths, std::vector<std::string>{"POST /v1/auth/prelogin"});
  EXPECT_STREQ(a.session->lockState(), "locked");
}

}  // namespace
}  // namespace brevane::vault
