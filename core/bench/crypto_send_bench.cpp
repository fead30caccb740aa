// Costs of one-time secrets and one-time codes: the passphrase stretch paid on every seal
// and every opening attempt, and code generation for the one-second refresh.
#include <benchmark/benchmark.h>

#include "crypto/base32.h"
#include "crypto/password_generator.h"
#include "crypto/send_secret.h"
#include "crypto/totp.h"

using namespace brevane;
using namespace brevane::crypto;

// Argon2id, 3 passes, 32 MiB, then HKDF.
static void BM_SendPassphraseStretch(benchmark::State& state) {
  // A fixed 32-byte link key, each byte set to 1, so every iteration stretches the same input.
  SecretBytes linkKey(Bytes(32, 1));
  // The ops and memory settings come from kSendPassphraseOps and kSendPassphraseMem, so the timing
  // follows those constants.
  PassphraseSettings settings{"AAAAAAAAAAAAAAAAAAAAAA", kSendPassphraseOps, kSendPassphraseMem};
  for (auto _ : state) benchmark::DoNotOptimize(deriveSendKey("passphrase", linkKey, settings));
}
BENCHMARK(BM_SendPassphraseStretch)->Unit(benchmark::kMillisecond)->MinTime(2);

static void BM_SealOpenSecretWithoutPassphrase(benchmark::State& state) {
  std::string secret(1000, 's');
  for (auto _ : state) {
    // Each iteration seals a fresh 1000-byte secret and opens it from its blob and key fragment,
    // with no passphrase.
    SealedSecret sealed = sealSecret(secret);
    benchmark::DoNotOptimize(openSecret(sealed.blob, sealed.keyFragment));
  }
}
BENCHMARK(BM_SealOpenSecretWithoutPassphrase)->Unit(benchmark::kMicrosecond);

static void BM_GenerateTotp(benchmark::State& state) {
  TotpConfig config;
  config.secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  // The argument picks the hash: 1 gives SHA1, 256 gives SHA256, and anything else gives SHA512.
  config.algorithm = state.range(0) == 1 ? "SHA1" : state.range(0) == 256 ? "SHA256" : "SHA512";
  std::int64_t t = 1700000000000;
  // The time moves by 30,000 ms per call, so each iteration gets a different time input.
  for (auto _ : state) benchmark::DoNotOptimize(generateTotp(config, t += 30000));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateTotp)->Arg(1)->Arg(256)->Arg(512);

static void BM_GeneratePassword(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(generatePassword());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneratePassword);
