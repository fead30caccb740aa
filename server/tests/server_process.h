#pragma once
// Starts the real brevane-server binary on a free loopback port and talks HTTP to it.
#include <httplib.h>

#include <string>
#include <vector>

#include "common/js_format.h"
#include "testing/server_process.h"

namespace brevane::server::testing {

using brevane::testing::TempDir;

// The server binary of this build.
class ServerProcess : public brevane::testing::ServerProcess {
 public:
  // `args` come after --listen 127.0.0.1:0 and --data-dir; add --database :memory: etc.
  ServerProcess(std::string dataDir, std::vector<std::string> args)
      : brevane::testing::ServerProcess(BREVANE_SERVER_BIN, dataDir, std::move(args)) {}
};

struct Answer {
  int status = 0;
  Json body;
  httplib::Headers headers;
  std::string transportError;  // set when no answer arrived
  std::string header(const std::string& name) const;
};

// A small JSON client bound to one server.
class Api {
 public:
  explicit Api(int port);
  Answer request(const std::string& method, const std::string& path, const std::string& body,
                 const std::string& token = "", httplib::Headers extra = {});
  Answer get(const std::string& path, const std::string& token = "") {
    return request("GET", path, "", token);
  }
  Answer post(const std::string& path, const Json& body, const std::string& token = "") {
    return request("POST", path, jsonStringify(body), token);
  }
  Answer patch(const std::string& path, const Json& body, const std::string& token = "") {
    return request("PATCH", path, jsonStringify(body), token);
  }
  Answer put(const std::string& path, const Json& body, const std::string& token,
             const std::string& ifMatch) {
    return request("PUT", path, jsonStringify(body), token,
                   ifMatch.empty() ? httplib::Headers{} : httplib::Headers{{"If-Match", ifMatch}});
  }
  Answer del(const std::string& path, const std::string& token = "") {
    return request("DELETE", path, "", token);
  }

 private:
  int port_;
};

// Register bodies and sealed-looking values; the server never opens them.
std::string fakeEnvelope(const std::string& tag = "x");
std::string randomAuthKey();
Json wireKdf();
Json registerBody(const std::string& email, const std::string& authKey,
                  const std::string& deviceName = "Test device");

struct Account {
  std::string email;
  std::string authKey;
  std::string accessToken;
  std::string refreshToken;
  std::string deviceId;
};

// Registers a new account with a unique email; fails the test on any error.
Account registerAccount(Api& api, const std::string& prefix = "user");

// Settings for a server in tests: memory database, quiet log, no practical rate limit.
std::vector<std::string> memoryServerArgs(std::vector<std::string> more = {});

}  // namespace brevane::server::testing
