// The import run against the reference server on a loopback port, over libcurl.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "api/api_error.h"
#include "async/event_loop.h"
#include "common/error.h"
#include "import/import_pipeline.h"
#include "import/parse_import.h"
#include "import/tests/import_test_util.h"
#include "native/curl_transport.h"
#include "testing/reference_server.h"
#include "vault/templates.h"
#include "vault/tests/session_fakes.h"
#include "vault/vault_session.h"

namespace brevane::import {
namespace {

// Forwards to libcurl, counts the exchanges in flight, and can refuse one item creation.
class ObservingTransport : public platform::HttpTransport {
 public:
  // Takes shared ownership of the libcurl transport it forwards to.
  explicit ObservingTransport(std::shared_ptr<platform::HttpTransport> inner)
      : inner_(std::move(inner)) {}
  // inFlight counts requests now awaiting the inner transport, and maxInFlight keeps its peak so a
  // test can check how many uploads overlap.
  int inFlight = 0;
  int maxInFlight = 0;
  // Counts every item-creation POST, the refused one included.
  int itemCreations = 0;
  int refuseItemCreation = 0;  // 1-based; 0 refuses none

  async::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
    // Only POSTs to /v1/items count as creations; account, vault and refresh calls always pass
    // through.
    const bool creation = request.method == "POST" && request.url.ends_with("/v1/items");
    // The pre-increment makes the count 1-based, so 7 refuses the seventh creation. A refused
    // request never reaches libcurl and never counts as in flight.
    if (creation && ++itemCreations == refuseItemCreation) {
      platform::HttpResponse refused;
      refused.status = 422;
      refused.headers = {{"content-type", "application/json"}};
      // The message field becomes the item's failure reason in the import result.
      refused.body = R"({"message":"Item refused for the test"})";
      co_return refused;
    }
    // The count goes up before the await, so requests sent together in one batch overlap in it.
    maxInFlight = std::max(maxInFlight, ++inFlight);
    platform::HttpResponse response = co_await inner_->send(std::move(request));
    --inFlight;
    co_return response;
  }

 private:
  std::shared_ptr<platform::HttpTransport> inner_;
};

class ImportServer : public ::testing::Test {
 protected:
  // The server starts once per suite, and only if its binary exists. Otherwise server_ stays null
  // and SetUp skips every test.
  static void SetUpTestSuite() {
    if (std::filesystem::exists(brevane::testing::referenceServerBinary()))
      server_ = new brevane::testing::ReferenceServer("import");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Each test gets a fresh transport and session. It registers a new account whose email joins the
  // process id and a running counter, so no two tests share an account on the one server.
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "brevane-server not built";
    transport = std::make_shared<ObservingTransport>(curl);
    auto tokens = std::make_shared<api::MemoryTokenStorage>();
    vault::SessionServices s;
    s.api = std::make_shared<api::VaultApiClient>(
        api::VaultApiClientOptions{server_->origin(), tokens, transport, "/v1", loop});
    s.tokenStorage = tokens;
    s.clock = loop;
    s.clipboard = std::make_shared<vault::testing::FakeClipboard>();
    s.notifier = std::make_shared<vault::testing::FakeNotifier>();
    s.pageOrigin = "http://app.test";
    session = vault::VaultSession::create(std::move(s));
    // Static, so the counter keeps rising across tests within the process.
    static int n = 0;
    run(session->registerAccount(
        "import" + std::to_string(getpid()) + "-" + std::to_string(++n) + "@example.com",
        "import password"));
  }
  template <typename T>
  T run(async::Task<T> task) {
    // Drives the event loop until the task finishes, then returns its value or rethrows its error.
    return loop->runTask(std::move(task));
  }
  // The first vault the session holds after registration, used as the existing target.
  std::string personalId() const { return session->vaults().at(0).id; }

  // A generic CSV of `count` logins.
  static ImportParse logins(int count) {
    // Every row has a distinct name, username and host, so no two rows share a dedupe key. Generic
    // CSV puts all of them in the "__root__" vault.
    std::string csv = "name,username,password,url\n";
    for (int i = 0; i < count; ++i)
      csv += "Site " + std::to_string(i) + ",user" + std::to_string(i) + ",pw,site" +
             std::to_string(i) + ".example\n";
    return parseImport("generic-csv", csv);
  }

  static brevane::testing::ReferenceServer* server_;
  std::shared_ptr<async::EventLoop> loop = std::make_shared<async::EventLoop>();
  std::shared_ptr<native::CurlTransport> curl = std::make_shared<native::CurlTransport>(*loop);
  std::shared_ptr<ObservingTransport> transport;
  std::shared_ptr<vault::VaultSession> session;
};

brevane::testing::ReferenceServer* ImportServer::server_ = nullptr;

TEST_F(ImportServer, SixtyItemsGoUpInBatchesOf25) {
  std::vector<ImportProgress> reports;
  const ImportTargets targets = {{"__root__", ImportTarget::existing(personalId())}};
  const ImportResult result = run(importItems(
      session, logins(60), targets, {}, [&](const ImportProgress& p) { reports.push_back(p); }));
  EXPECT_EQ(result.imported, 60u);
  EXPECT_EQ(result.failed, 0u);
  EXPECT_TRUE(result.createdVaultIds.empty());
  std::vector<std::size_t> done;
  for (const auto& p : reports) {
    done.push_back(p.done);
    EXPECT_EQ(p.total, 60u);
    EXPECT_EQ(p.currentVault, "CSV Import");
  }
  // One report comes before any upload and one after each batch: 25, then 50, then the last 10.
  EXPECT_EQ(done, (std::vector<std::size_t>{0, 25, 50, 60}));
  EXPECT_EQ(transport->maxInFlight, 25);  // a whole batch at once, never more
  // The final refresh brings every item in, opened under its real id.
  EXPECT_EQ(session->items().size(), 60u);
  std::set<std::string> titles;
  for (const auto& item : session->items()) titles.insert(item.plain.overview.title);
  EXPECT_TRUE(titles.contains("Site 59"));
}

TEST_F(ImportServer, OneFailingItemLeavesTheOthersImported) {
  // The seventh creation request is refused. That is the row "Site 6", since the site numbers
  // start at 0.
  transport->refuseItemCreation = 7;
  const ImportResult result = run(
      importItems(session, logins(25), {{"__root__", ImportTarget::existing(personalId())}}, {}));
  EXPECT_EQ(result.imported, 24u);
  EXPECT_EQ(result.failed, 1u);
  ASSERT_EQ(result.results.size(), 25u);
  const auto failed = std::find_if(result.results.begin(), result.results.end(),
                                   [](const ImportItemResult& r) { return r.status == "failed"; });
  ASSERT_NE(failed, result.results.end());
  EXPECT_EQ(failed->title, "Site 6");
  EXPECT_EQ(failed->reason, "Item refused for the test");
  // Only the accepted items exist on the server after the final refresh.
  EXPECT_EQ(session->items().size(), 24u);
}

TEST_F(ImportServer, DuplicatesSkippedOnlyByKeyAndNeverForTrashedItems) {
  vault::PlainItem held = vault::newItemFromTemplate("login", {"Mail"});
  held.sections[0].fields[0].value = "alice";                     // username
  held.sections[0].fields[3].value = "https://Mail.Example.com";  // website
  const vault::ItemView kept = run(session->createItem("login", personalId(), held));
  // A second item with the same username and website, but titled Old, is made and then trashed.
  held.overview.title = "Old";
  const vault::ItemView trashed = run(session->createItem("login", personalId(), held));
  run(session->trashItem(trashed.id));

  // The first two rows reduce to title mail, username alice and host mail.example.com once
  // trimmed, lower-cased and stripped of scheme and path. Old matches only the trashed item, and
  // New matches nothing.
  const ImportParse parse =
      parseImport("generic-csv",
                  "name,username,url\n mail "
                  ",ALICE,mail.example.com/inbox\nMail,alice,https://mail.example.com\n"
                  "Old,alice,mail.example.com\nNew,bob,new.example\n");
  const auto matches = detectDuplicates(allItems(parse), refsFromHeldItems(session->items()));
  ASSERT_EQ(matches.size(), 2u);  // both "Mail" rows; "Old" matches only a trashed item
  EXPECT_EQ(matches[0].existingId, kept.id);
  // The reported title is the imported row's trimmed title, not the held item's "Mail".
  EXPECT_EQ(matches[0].title, "mail");
  std::set<std::string> skip;
  for (const auto& m : matches) skip.insert(m.dedupeKey);

  const ImportResult skipping =
      run(importItems(session, parse, {{"__root__", ImportTarget::existing(personalId())}}, skip));
  // Both Mail rows carry the same skipped key. Old and New still go up.
  EXPECT_EQ(skipping.skipped, 2u);
  EXPECT_EQ(skipping.imported, 2u);
  EXPECT_EQ(skipping.results.at(0).reason, "Duplicate (skipped by you)");

  // With no skip keys, every row imports, including those that match held items.
  const ImportResult notSkipping =
      run(importItems(session, parse, {{"__root__", ImportTarget::existing(personalId())}}, {}));
  EXPECT_EQ(notSkipping.skipped, 0u);
  EXPECT_EQ(notSkipping.imported, 4u);
}

TEST_F(ImportServer, NewTargetsCreateOneVaultEachEvenWhenAllItemsAreSkipped) {
  const ImportParse parse = parseImport(
      "bitwarden-csv", "folder,name,login_username\nWork,A,a\nWork,B,b\nHome,C,c\nLoose,D,d\n");
  // Home holds only C, so skipping its one key skips every item of that vault.
  std::set<std::string> skip = {parse.vaults.at(1).items.at(0).dedupeKey};  // all of "Home"
  const ImportTargets targets = {{"Work", ImportTarget::newVault("Work (imported)")},
                                 {"Home", ImportTarget::newVault("Home (imported)")}};
  const std::size_t before = session->vaults().size();
  std::vector<std::size_t> heldAtReport;
  // Records how many vaults the session holds at each progress report.
  const ImportResult result = run(importItems(session, parse, targets, skip, [&](auto&) {
    heldAtReport.push_back(session->vaults().size());
  }));
  // A created vault is held at once, not only after the final refresh.
  ASSERT_FALSE(heldAtReport.empty());
  EXPECT_EQ(heldAtReport.front(), before + 1);
  EXPECT_EQ(result.imported, 2u);
  // The two skipped items are C, by key, and D, for lack of a target.
  EXPECT_EQ(result.skipped, 2u);
  ASSERT_EQ(result.createdVaultIds.size(), 2u);
  EXPECT_EQ(result.results.back().reason, "No target vault selected");

  ASSERT_EQ(session->vaults().size(), before + 2);
  std::map<std::string, const vault::VaultView*> byId;
  for (const auto& v : session->vaults()) byId[v.id] = &v;
  EXPECT_EQ(byId.at(result.createdVaultIds[0])->name, "Work (imported)");
  // New vaults take positions after the existing ones, in the order of the targets' vaults.
  EXPECT_EQ(byId.at(result.createdVaultIds[0])->position, static_cast<double>(before));
  EXPECT_EQ(byId.at(result.createdVaultIds[1])->name, "Home (imported)");
  EXPECT_EQ(byId.at(result.createdVaultIds[1])->position, static_cast<double>(before + 1));
  std::size_t inWork = 0;
  for (const auto& item : session->items()) inWork += item.vaultId == result.createdVaultIds[0];
  EXPECT_EQ(inWork, 2u);
}

// An existing-vault target with an unknown id throws and ends the whole run, instead of marking
// the items failed.
TEST_F(ImportServer, AnUnknownExistingVaultEndsTheRun) {
  try {
    run(importItems(session, logins(3), {{"__root__", ImportTarget::existing("no-such-vault")}},
                    {}));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Vault not found for item");
  }
}

TEST_F(ImportServer, LockedWithoutKeyset) {
  session->lock();
  // runReady lets the work queued by lock finish before the import starts.
  loop->runReady();
  try {
    run(importItems(session, logins(1), {}, {}));
    FAIL();
  } catch (const Error& e) {
    // A locked session is refused with the message Locked before any target is looked at, even
    // with no targets given.
    EXPECT_STREQ(e.what(), "Locked");
  }
}

}  // namespace
}  // namespace brevane::import
