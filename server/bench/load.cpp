// Load generator for a running brevane-server on loopback:
//   server_bench PORT [SECONDS]
// Measures GET /v1/health and authenticated GET /v1/account throughput, the time to create
// 10,000 items with 25 in flight, and p50/p99 of a full sync of 10 vaults and 10,000 items.
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/js_format.h"
#include "crypto/base64url.h"

using brevane::Json;
using Clock = std::chrono::steady_clock;

namespace {

// Listening port of the server under test; main sets it from argv before any client is created,
// and every benchmark thread reads it.
int port = 8787;

// Returns n random bytes as base64url, so the text is about 4n/3 characters long; random64(6)
// gives 8 characters, which keeps each run's e-mail address unique.
std::string random64(std::size_t n) {
  brevane::Bytes b(n);
  randombytes_buf(b.data(), b.size());
  return brevane::crypto::toBase64Url(b);
}

// Builds an envelope-shaped JSON string with a random 24-byte nonce and ctBytes random ciphertext
// bytes, so request bodies have realistic sizes.
std::string envelope(std::size_t ctBytes) {
  return brevane::jsonStringify(
      Json{{"v", 1}, {"alg", "xchacha20poly1305"}, {"n", random64(24)}, {"ct", random64(ctBytes)}});
}

httplib::Headers bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

// Requests per second of `path` from `threads` keep-alive connections for `seconds`.
double throughput(const std::string& path, const std::string& token, int threads, int seconds) {
  // Both counters and the stop flag are atomic because every pool thread updates or reads them at
  // once; only status 200 counts as done, and anything else, including no response, counts as
  // failed.
  std::atomic<long> done{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // The lambda captures by reference, and each thread opens its own client, so `threads` gives
    // exactly that many concurrent keep-alive connections.
    pool.emplace_back([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      // An empty token sends the request without an Authorization header.
      auto headers = token.empty() ? httplib::Headers{} : bearer(token);
      // Runs until main sets stop; a request already in flight still completes before the thread
      // exits.
      while (!stop) {
        auto r = c.Get(path, headers);
        if (r && r->status == 200)
          ++done;
        else
          ++failed;
      }
    });
  }
  // Elapsed time is measured up to after the joins, so it is slightly longer than `seconds` and
  // includes the last in-flight requests.
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : pool) t.join();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) std::printf("  (%ld failed requests)\n", failed.load());
  // Rate is completed requests over measured time, e.g. 50,000 done in 5.02 s gives about 9,960
  // req/s.
  return static_cast<double>(done) / secs;
}

}  // namespace

int main(int argc, char** argv) {
  // Missing port exits with status 2; a non-numeric argument makes atoi return 0.
  if (argc < 2) {
    std::fprintf(stderr, "usage: server_bench PORT [SECONDS]\n");
    return 2;
  }
  port = std::atoi(argv[1]);
  int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  // libsodium must be initialised before randombytes_buf is used by random64 and the salt below.
  if (sodium_init() < 0) return 1;

  httplib::Client c("127.0.0.1", port);
  // The long read timeout covers the large full-sync responses fetched at the end.
  c.set_read_timeout(120, 0);
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  std::string email = "bench-" + random64(6) + "@example.org";
  brevane::Bytes salt(16);
  randombytes_buf(salt.data(), salt.size());
  Json reg{{"email", email},
           {"kdfParams",
            {{"algorithm", "argon2id"},
             {"memory", 65536},
             {"iterations", 3},
             {"parallelism", 1},
             {"salt", brevane::crypto::toBase64(salt)}}},
           {"authKey", random64(32)},
           {"encryptedKeyset", envelope(200)},
           {"keysetFormat", 1},
           {"deviceName", "bench"},
           {"platform", "web"}};
  auto r = c.Post("/v1/auth/register", brevane::jsonStringify(reg), "application/json");
  if (!r || r->status != 201) {
    std::fprintf(stderr, "register failed\n");
    return 1;
  }
  // The access token from the 201 response authenticates every later request.
  std::string token = brevane::jsonParse(r->body)["accessToken"].get<std::string>();

  // Each endpoint is measured with 1 and then 8 connections, so this loop runs for four times
  // `seconds`.
  for (int threads : {1, 8}) {
    std::printf("GET /v1/health, %d connection(s): %.0f req/s\n", threads,
                throughput("/v1/health", "", threads, seconds));
    std::printf("GET /v1/account (authenticated), %d connection(s): %.0f req/s\n", threads,
                throughput("/v1/account", token, threads, seconds));
  }

  // The ten vault ids are kept so the items can be spread across them below.
  std::vector<std::string> vaults;
  for (int v = 0; v < 10; ++v) {
    Json body{{"nameCt", envelope(40)}, {"keyWrapped", envelope(48)}, {"position", v}};
    auto vr = c.Post("/v1/vaults", bearer(token), brevane::jsonStringify(body), "application/json");
    vaults.push_back(brevane::jsonParse(vr->body)["id"].get<std::string>());
  }

  // 10,000 items, 25 in flight (the import pipeline's batch), items of ~600 bytes sealed.
  constexpr int kItems = 10000;
  constexpr int kInFlight = 25;
  // `next` hands out item indices: each worker claims one with an atomic post-increment, so every
  // index from 0 to 9,999 is created exactly once whatever the thread timing.
  std::atomic<int> next{0}, createFailures{0};
  auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < kInFlight; ++w) {
    workers.emplace_back([&] {
      httplib::Client wc("127.0.0.1", port);
      wc.set_keep_alive(true);
      wc.set_tcp_nodelay(true);
      wc.set_read_timeout(60, 0);
      for (int i; (i = next++) < kItems;) {
        // Round-robin by index: item 13 goes to vault 3, so each of the 10 vaults ends up with
        // 1,000 items.
        Json body{{"vaultId", vaults[static_cast<std::size_t>(i) % vaults.size()]},
                  {"category", "login"},
                  {"contentCt", envelope(600)}};
        auto ir =
            wc.Post("/v1/items", bearer(token), brevane::jsonStringify(body), "application/json");
        if (!ir || ir->status != 201) ++createFailures;
      }
    });
  }
  for (auto& w : workers) w.join();
  // The creation time includes starting and joining the 25 workers.
  double createSecs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("create %d items, %d in flight: %.2f s (%.0f items/s, %d failures)\n", kItems,
              kInFlight, createSecs, kItems / createSecs, createFailures.load());

  std::vector<double> ms;
  std::size_t bytes = 0;
  for (int i = 0; i < 40; ++i) {
    auto t0 = Clock::now();
    // since=0 asks for everything, so each run returns all vaults and items.
    auto sr = c.Get("/v1/sync?since=0", bearer(token));
    // The time is recorded before the status check; a failed run exits before its time is used.
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!sr || sr->status != 200) {
      std::fprintf(stderr, "sync failed\n");
      return 1;
    }
    // Only the last response's size is kept, since all 40 runs return the same data.
    bytes = sr->body.size();
  }
  std::sort(ms.begin(), ms.end());
  // Picks index floor(p·n), capped at n−1; with 40 runs, p50 is index 20 and p99 is floor(39.6) =
  // 39, the slowest run.
  auto pct = [&](double p) {
    return ms[std::min(ms.size() - 1,
                       static_cast<std::size_t>(p * static_cast<double>(ms.size())))];
  };
  std::printf("full sync of 10 vaults + %d items (%.1f MB): p50 %.1f ms, p99 %.1f ms (%zu runs)\n",
              kItems, static_cast<double>(bytes) / 1e6, pct(0.50), pct(0.99), ms.size());
  return 0;
}
