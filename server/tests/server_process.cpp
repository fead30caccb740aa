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

TempDir::TempDir() {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / "brevane-server-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ServerProcess::ServerProcess(std::string dataDir, std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> all{BREVANE_SERVER_BIN, "--listen", "127.0.0.1:0", "--data-dir",
                               dataDir};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  // The first line names the address; read it byte by byte, then drain the rest (the access
  // log) in the background so the server never blocks on a full pipe.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  auto at = line.rfind(':');
  if (line.find("listening on") == std::string::npos || at == std::string::npos) {
    close(out[0]);
    throw std::runtime_error("server did not start: " + line);
  }
  port_ = std::stoi(line.substr(at + 1));
  std::thread([fd = out[0]] {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  }).detach();
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop();
}

bool ServerProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  return waitpid(pid_, &status, WNOHANG) == 0;
}

void ServerProcess::killHard() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int ServerProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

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
