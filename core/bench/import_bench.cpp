// Import costs: parsing big exports, and uploading 10,000 items to the local reference server.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "common/js_format.h"
#include "import/import_pipeline.h"
#include "import/parse_import.h"
#include "import/tests/zip_builder.h"

#if __has_include("native/curl_transport.h")
#include "async/event_loop.h"
#include "native/curl_transport.h"
#include "testing/reference_server.h"
#include "vault/session_services.h"
#include "vault/vault_session.h"
// The server benchmark is built only when the curl transport header can be found.
#define BREVANE_BENCH_SERVER 1
#endif

using namespace brevane;
using namespace brevane::import;

namespace {

// Every tenth row (i % 10 == 0) is a note and the rest are logins. Folders cycle through seven
// names, so row 10 goes to "Folder 3". The quoted notes contain a comma, which tests quoted-field
// parsing.
std::string bitwardenCsv(int rows) {
  std::string csv =
      "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,"
      "login_totp\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    csv += "Folder " + std::to_string(i % 7) + ",," + (i % 10 == 0 ? "note" : "login") + ",Site " +
           n + ",\"notes, with a comma\",\"pin: " + n + "\",0,https://site" + n +
           ".example.com/login,user" + n + ",pass-" + n + ",otpauth://totp/x?secret=JBSWY3DP\n";
  }
  return csv;
}

// Every fifth item gets category "002" and the others "001". The zip holds the export JSON and a
// 4096-byte file under files/.
Bytes puxArchive(int items) {
  Json list = Json::array();
  for (int i = 0; i < items; ++i) {
    const std::string n = std::to_string(i);
    list.push_back(
        {{"categoryUuid", i % 5 == 0 ? "002" : "001"},
         {"createdAt", 1700000000 + i},
         {"updatedAt", 1700000500 + i},
         {"overview",
          {{"title", "Item " + n},
           {"url", "https://s" + n + ".example"},
           {"tags", Json::array({"a", "b"})}}},
         {"details",
          {{"loginFields", Json::array({{{"value", "user" + n}, {"designation", "username"}},
                                        {{"value", "pw" + n}, {"designation", "password"}}})},
           {"notesPlain", "note " + n},
           {"sections",
            Json::array({{{"title", "More"},
                          {"fields", Json::array({{{"id", "ccnum"},
                                                   {"title", "number"},
                                                   {"value", {{"creditCardNumber", "4111"}}}},
                                                  {{"id", "expiry"},
                                                   {"value", {{"monthYear", 202901}}}}})}}})}}}});
  }
  // One account with one vault, "v", that holds every item.
  const Json data = {
      {"accounts", Json::array({{{"vaults", Json::array({{{"attrs", {{"uuid", "v"}, {"name", "V"}}},
                                                          {"items", list}}})}}})}};
  return import::testing::buildZip(
      {{"export.data", data.dump(), 8}, {"files/a.bin", std::string(4096, 'z'), 8}});
}

}  // namespace

static void BM_ParseBitwardenCsv10k(benchmark::State& state) {
  const std::string csv = bitwardenCsv(10000);
  for (auto _ : state) benchmark::DoNotOptimize(parseImport("bitwarden-csv", csv));
  // Reports rows per second by counting 10,000 items per iteration.
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ParseBitwardenCsv10k)->Unit(benchmark::kMillisecond);

static void BM_Parse1pux10k(benchmark::State& state) {
  const Bytes archive = puxArchive(10000);
  for (auto _ : state) benchmark::DoNotOptimize(parseImport("1pux", archive));
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Parse1pux10k)->Unit(benchmark::kMillisecond);

#ifdef BREVANE_BENCH_SERVER
namespace {
// The session needs a clipboard; this one drops writes and reads back empty text.
class NoClipboard : public vault::ReadableClipboard {
 public:
  async::Task<void> writeText(std::string) override { co_return; }
  async::Task<std::string> readText() override { co_return ""; }
};
}  // namespace

// 10,000 items sealed twice and created and updated on the local server, 25 in flight.
static void BM_Import10kToLocalServer(benchmark::State& state) {
  // Without the server binary the benchmark is skipped, not failed.
  if (!std::filesystem::exists(brevane::testing::referenceServerBinary())) {
    state.SkipWithError("brevane-server not built");
    return;
  }
  brevane::testing::ReferenceServer server("import-bench");
  // The loop and transport are made once and shared by every iteration and session.
  auto loop = std::make_shared<async::EventLoop>();
  auto curl = std::make_shared<native::CurlTransport>(*loop);
  // Parsing happens once, outside the timed region, so only the upload is measured.
  const ImportParse parse = parseImport("bitwarden-csv", bitwardenCsv(10000));
  int round = 0;
  for (auto _ : state) {
    // Session setup and account registration are kept out of the timing.
    state.PauseTiming();
    auto tokens = std::make_shared<api::MemoryTokenStorage>();
    vault::SessionServices s;
    s.api = std::make_shared<api::VaultApiClient>(
        api::VaultApiClientOptions{server.origin(), tokens, curl, "/v1", loop});
    s.tokenStorage = tokens;
    s.clock = loop;
    s.clipboard = std::make_shared<NoClipboard>();
    auto session = vault::VaultSession::create(std::move(s));
    // round gives each iteration a new email address, so registration does not collide on the same
    // server.
    loop->runTask(session->registerAccount("bench" + std::to_string(++round) + "@example.com",
                                           "bench password"));
    ImportTargets targets;
    // Each parsed vault goes into a new vault with the same name.
    for (const auto& v : parse.vaults) targets[v.sourceId] = ImportTarget::newVault(v.name);
    state.ResumeTiming();
    const ImportResult result = loop->runTask(importItems(session, parse, targets, {}));
    // Any shortfall from 10,000 marks the run as an error.
    if (result.imported != 10000) state.SkipWithError("not every item was imported");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
// A single iteration measured in wall time, which includes the time spent waiting on the server.
BENCHMARK(BM_Import10kToLocalServer)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
#endif
