// Costs of the key hierarchy: the Argon2id of every sign-in, and bulk item sealing.
#include <benchmark/benchmark.h>

#include "crypto/item_seal.h"
#include "crypto/kdf.h"
#include "crypto/vault_key.h"

using namespace brevane;
using namespace brevane::crypto;

static void BM_Argon2idDefault(benchmark::State& state) {
  KdfParams params = newKdfParams();
  for (auto _ : state) benchmark::DoNotOptimize(deriveMasterKey("password", "a@b.c", params));
}
BENCHMARK(BM_Argon2idDefault)->Unit(benchmark::kMillisecond)->MinTime(2);

// 10,000 items of 200 bytes sealed and opened again.
static void BM_SealOpen10kItems(benchmark::State& state) {
  SecretBytes vaultKey = generateVaultKey();
  std::string content(200, 'x');
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      ItemRef ref{"vault-1", "item-" + std::to_string(i)};
      Envelope e = encryptItem(vaultKey, content, ref);
      benchmark::DoNotOptimize(decryptItem(vaultKey, e, ref));
    }
  }
}
BENCHMARK(BM_SealOpen10kItems)->Unit(benchmark::kMillisecond);
