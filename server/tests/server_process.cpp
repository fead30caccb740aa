#include "server_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "crypto/base64url.h"
#include "crypto/sodium_ready.h"

namespace brevane::server::testing {

std::string Answer::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

Api::Api(int port) : port_(port) {}

Answer Api::request(const std::string& method, const std::string& path, const std::string& body,
                    const std::string& token, httplib::Headers extra) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(30, 0);
  httplib::Headers headers = std::move(extra);
  headers.emplace("Accept", "application/json");
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  httplib::Result r(nullptr, httplib::Error::Unknown);
  if (method == "GET") {
    r = client.Get(path, headers);
  } else if (method == "DELETE") {
    r = client.Delete(path, headers);
  } else if (method == "POST") {
    r = client.Post(path, headers, body, "application/json");
  } else if (method == "PUT") {
    r = client.Put(path, headers, body, "application/json");
  } else if (method == "PATCH") {
    r = client.Patch(path, headers, body, "application/json");
  } else if (method == "OPTIONS") {
    r = client.Options(path, headers);
  }
  Answer a;
  if (!r) {
    a.status = 0;
    a.transportError = httplib::to_string(r.error());
    return a;
  }
  a.status = r->status;
  a.headers = r->headers;
  if (!r->body.empty()) {
    try {
      a.body = jsonParse(r->body);
    } catch (const std::exception&) {
      a.body = r->body;
    }
  }
  return a;
}

std::string fakeEnvelope(const std::string& tag) {
  crypto::ready();
  Bytes n(24), ct(32);
  randombytes_buf(n.data(), n.size());
  randombytes_buf(ct.data(), ct.size());
  return jsonStringify(Json{{"v", 1},
                            {"alg", "xchacha20poly1305"},
                            {"n", crypto::toBase64Url(n)},
                            {"ct", crypto::toBase64Url(ct) + tag}});
}

std::string randomAuthKey() {
  crypto::ready();
  Bytes k(32);
  randombytes_buf(k.data(), k.size());
  return crypto::toBase64Url(k);
}

Json wireKdf() {
  crypto::ready();
  Bytes salt(16);
  randombytes_buf(salt.data(), salt.size());
  return Json{{"algorithm", "argon2id"},
              {"memory", 65536},
              {"iterations", 3},
              {"parallelism", 1},
              {"salt", crypto::toBase64(salt)}};
}

Json registerBody(const std::string& email, const std::string& authKey,
                  const std::string& deviceName) {
  return Json{{"email", email},     {"kdfParams", wireKdf()},
              {"authKey", authKey}, {"encryptedKeyset", fakeEnvelope("keyset")},
              {"keysetFormat", 1},  {"deviceName", deviceName},
              {"platform", "web"}};
}

Account registerAccount(Api& api, const std::string& prefix) {
  static std::atomic<int> counter{0};
  Account a;
  a.email = prefix + std::to_string(counter++) + "-" + std::to_string(getpid()) + "@example.org";
  a.authKey = randomAuthKey();
  auto r = api.post("/v1/auth/register", registerBody(a.email, a.authKey));
  EXPECT_EQ(r.status, 201) << jsonStringify(r.body);
  if (r.status != 201) return a;
  a.accessToken = r.body["accessToken"].get<std::string>();
  a.refreshToken = r.body["refreshToken"].get<std::string>();
  a.deviceId = r.body["device"]["id"].get<std::string>();
  return a;
}

std::vector<std::string> memoryServerArgs(std::vector<std::string> more) {
  std::vector<std::string> args{"--database", ":memory:", "--no-access-log", "--rate-limit",
                                "100000"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace brevane::server::testing
