// Costs of a sign-in to a large account (the Argon2id step apart from sync and decryption),
// of an incremental merge into that snapshot, and of searching it.
#include <benchmark/benchmark.h>

#include "crypto/kdf.h"
#include "crypto/keyset.h"
#include "crypto/vault_key.h"
#include "vault/records.h"
#include "vault/sealing.h"
#include "vault/sync_merge.h"
#include "vault/templates.h"

using namespace brevane;
using namespace brevane::vault;

namespace {

constexpr int kVaults = 10;
constexpr int kItems = 10'000;

// A login with realistic values: title, username, password, website, one tag.
PlainItem sampleItem(int i) {
  PlainItem p = newItemFromTemplate("login", {"Account " + std::to_string(i) + " at Example"});
  p.sections[0].fields[0].value = "user" + std::to_string(i) + "@example.com";
  p.sections[0].fields[1].value = "correct-horse-battery-" + std::to_string(i * 7919);
  p.sections[0].fields[3].value = "https://site" + std::to_string(i) + ".example.com/login";
  p.tags = {"work"};
  p.overview = deriveOverview(p);
  return p;
}

// The account's sync answer as the server sends it (JSON text), and the user key.
struct LargeAccount {
  crypto::UserKeyset keyset = crypto::generateUserKeyset();
  std::vector<SecretBytes> vaultKeys;
  std::string syncText;
  Json syncJson;

  LargeAccount() {
    Json vaults = Json::array(), items = Json::array();
    for (int v = 0; v < kVaults; ++v) {
      vaultKeys.push_back(crypto::generateVaultKey());
      const std::string id = "vault-" + std::to_string(v);
      vaults.push_back(
          Json{{"id", id},
               {"nameCt", sealVaultName("Vault " + std::to_string(v), vaultKeys[v], id)},
               {"keyWrapped",
                crypto::serializeEnvelope(crypto::wrapVaultKey(vaultKeys[v], keyset.userKey))},
               {"position", v},
               {"revision", v + 1},
               {"deletedAt", nullptr}});
    }
    for (int i = 0; i < kItems; ++i) items.push_back(itemJson(i, 100 + i));
    syncJson = Json{{"vaults", vaults}, {"items", items}, {"revision", 100 + kItems}};
    syncText = jsonStringify(syncJson);
  }
  Json itemJson(int i, int revision) const {
    const int v = i % kVaults;
    const std::string id = "item-" + std::to_string(i), vaultId = "vault-" + std::to_string(v);
    return Json{{"id", id},
                {"vaultId", vaultId},
                {"category", "login"},
                {"contentCt", sealItemContent(sampleItem(i), vaultKeys[v], id, vaultId)},
                {"version", 1},
                {"revision", revision},
                {"createdAt", "2026-01-01T00:00:00.000Z"},
                {"updatedAt", "2026-01-01T00:00:00.000Z"},
                {"deletedAt", nullptr}};
  }
};

const LargeAccount& account() {
  static const LargeAccount a;
  return a;
}

}  // namespace

// The Argon2id step of every sign-in (default parameters: 64 MiB, 3 passes).
static void BM_SignInArgon2id(benchmark::State& state) {
  const crypto::WireKdfParams wire = crypto::cryptoToWireKdf(crypto::newKdfParams());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        deriveSignInKeys("ann@example.com", "password", "A3-ABCDEF-GHJKMN", wire));
  }
}
BENCHMARK(BM_SignInArgon2id)->Unit(benchmark::kMillisecond)->MinTime(2);

// The rest of the sign-in: the full sync answer read from its JSON text, every vault key
// unwrapped and every item opened (10,000 items in 10 vaults).
static void BM_SignInSyncDecrypt10k(benchmark::State& state) {
  const LargeAccount& a = account();
  for (auto _ : state) {
    const SyncResponse response = syncResponseFromJson(jsonParse(a.syncText));
    VaultSnapshot s = applySyncResponse({}, response, a.keyset.userKey);
    if (s.items.size() != kItems) state.SkipWithError("items lost");
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SignInSyncDecrypt10k)->Unit(benchmark::kMillisecond);

// A periodic sync that brings 10 changed items into the 10,000-item snapshot, including
// the copy of the held snapshot that the session merges from.
static void BM_IncrementalMerge10(benchmark::State& state) {
  const LargeAccount& a = account();
  const VaultSnapshot held =
      applySyncResponse({}, syncResponseFromJson(a.syncJson), a.keyset.userKey);
  Json changes{{"vaults", Json::array()}, {"items", Json::array()}, {"revision", 20'000}};
  for (int i = 0; i < 10; ++i) changes["items"].push_back(a.itemJson(i * 997, 20'000));
  const std::string text = jsonStringify(changes);
  for (auto _ : state) {
    VaultSnapshot copy = held;
    VaultSnapshot s =
        applySyncResponse(std::move(copy), syncResponseFromJson(jsonParse(text)), a.keyset.userKey);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_IncrementalMerge10)->Unit(benchmark::kMillisecond);

// matchesSearch over the 10,000 items, with a one-letter and a ten-letter query.
static void BM_MatchesSearch10k(benchmark::State& state, const char* query) {
  const LargeAccount& a = account();
  const VaultSnapshot held =
      applySyncResponse({}, syncResponseFromJson(a.syncJson), a.keyset.userKey);
  for (auto _ : state) {
    int hits = 0;
    for (const auto& item : held.items) hits += matchesSearch(item.plain, query);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK_CAPTURE(BM_MatchesSearch10k, one_letter, "q")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchesSearch10k, ten_letters, "battery-99")->Unit(benchmark::kMillisecond);
