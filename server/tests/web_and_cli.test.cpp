// Serving the interface's pages, CORS for the allowed origins, and the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "server_process.h"

using namespace brevane;
using namespace brevane::server::testing;

namespace {

// Creates any missing parent directories first, so one call can write a nested path such as the
// asset under _next/static; binary mode writes the text byte for byte.
void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// When a request gets no response the fields keep these defaults, so status 0 means nothing came
// back and the strings stay empty.
struct Page {
  int status = 0;
  std::string body;
  std::string type;
  std::string csp;
};

// Returns a default Page when the client gets no response, so the expectations fail on status 0
// instead of dereferencing an empty result.
Page fetch(int port, const std::string& path) {
  httplib::Client c("127.0.0.1", port);
  auto r = c.Get(path);
  if (!r) return {};
  return {r->status, r->body, r->get_header_value("Content-Type"),
          r->get_header_value("Content-Security-Policy")};
}

class WebTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Members initialise in declaration order (dir, then web, then server), so these files exist
  // before the server starts; moving server above web would start it with no pages. secret.txt
  // sits beside the web directory, not inside it, so the traversal cases can show it is never
  // served.
  std::string web = [this] {
    std::string w = dir.path() + "/web";
    writeFile(w + "/index.html", "<html>index<script>self.a=1</script></html>");
    writeFile(w + "/send.html", "<html>send</html>");
    writeFile(w + "/s.html", "<html>viewer</html>");
    writeFile(w + "/404.html", "<html>not found</html>");
    writeFile(w + "/_next/static/app.js", "console.log(1)");
    writeFile(w + "/favicon.ico", "ico");
    writeFile(dir.path() + "/secret.txt", "outside");
    return w;
  }();
  ServerProcess server{dir.path(), memoryServerArgs({"--web", web})};
};

}  // namespace

TEST_F(WebTest, RoutesPathsToPages) {
  struct Expect {
    std::string path;
    int status;
    std::string contains;
  };
  // Deeper paths under /s/ still get the viewer, unknown /signup paths fall back to index, and
  // other unknown paths get the 404 page with status 404. The last three entries try to climb out
  // of the web root with plain, percent-encoded and nested dot segments.
  for (const auto& e : std::vector<Expect>{
           {"/", 200, "index"},
           {"/send", 200, "send"},
           {"/s/abc123", 200, "viewer"},
           {"/s/abc/def", 200, "viewer"},
           {"/signup", 200, "index"},
           {"/signup/step", 200, "index"},
           {"/_next/static/app.js", 200, "console.log"},
           {"/favicon.ico", 200, "ico"},
           {"/nothing", 404, "not found"},
           {"/../secret.txt", 404, "not found"},
           {"/%2e%2e/secret.txt", 404, "not found"},
           {"/_next/../../secret.txt", 404, "not found"},
       }) {
    auto p = fetch(server.port(), e.path);
    EXPECT_EQ(p.status, e.status) << e.path;
    EXPECT_NE(p.body.find(e.contains), std::string::npos) << e.path << ": " << p.body;
    // Checked for every entry, not only the traversal ones, so no route may return the file
    // outside the web root.
    EXPECT_EQ(p.body.find("outside"), std::string::npos) << e.path;
  }
  EXPECT_EQ(fetch(server.port(), "/_next/static/app.js").type, "text/javascript; charset=utf-8");
  // The API is still the API.
  EXPECT_EQ(fetch(server.port(), "/v1/health").status, 200);
  // Paths under /v1 stay with the API even with --web set: an unknown one is a 404, not a fallback
  // to index.
  EXPECT_EQ(fetch(server.port(), "/v1/nothing").status, 404);
}

// index.html holds one inline script, so its policy must carry that script's hash in script-src.
TEST_F(WebTest, HtmlCarriesTheContentSecurityPolicyWithInlineScriptHashes) {
  auto p = fetch(server.port(), "/");
  EXPECT_EQ(p.type, "text/html; charset=utf-8");
  // SHA-256 of "self.a=1" in standard Base64 (computed with Python's hashlib).
  EXPECT_EQ(p.csp,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' "
            "'sha256-U+8MK+0uDzz63CVi5Lllj/7310ahz5UzrVluFdPYEWw='; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
            "connect-src 'self' http://127.0.0.1:8787 http://localhost:8787; frame-src 'none'; "
            "object-src 'none'");
  // The policy served over HTTP must contain no source beginning with "ipc:".
  EXPECT_EQ(p.csp.find("ipc:"), std::string::npos) << "no shell-only sources";
  // send.html has no inline script, so script-src ends right after 'wasm-unsafe-eval'; the
  // semicolon in the searched text rules out a hash following it.
  EXPECT_NE(fetch(server.port(), "/send").csp.find("script-src 'self' 'wasm-unsafe-eval';"),
            std::string::npos);
  // Only HTML responses get the header; the JavaScript asset gets none.
  EXPECT_TRUE(fetch(server.port(), "/_next/static/app.js").csp.empty());
}

TEST(Cors, AllowedOriginsGetCorsHeadersAndPreflights) {
  TempDir dir;
  ServerProcess server(dir.path(), memoryServerArgs());
  httplib::Client c("127.0.0.1", server.port());
  auto preflight =
      c.Options("/v1/auth/login", {{"Origin", "app://localhost"},
                                   {"Access-Control-Request-Method", "POST"},
                                   {"Access-Control-Request-Headers", "content-type"}});
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "app://localhost");
  EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Methods").find("PUT"),
            std::string::npos);
  EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find("If-Match"),
            std::string::npos);
  // The server's own origin is also allowed, so a plain GET from it gets the CORS header.
  std::string own = server.origin();
  auto get = c.Get("/v1/health", {{"Origin", own}});
  EXPECT_EQ(get->get_header_value("Access-Control-Allow-Origin"), own);

  // An origin outside the list gets 403 on preflight, and a plain GET still answers but without
  // the CORS header.
  auto evil = c.Options("/v1/auth/login", {{"Origin", "https://evil.example"},
                                           {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(evil->status, 403);
  EXPECT_FALSE(evil->has_header("Access-Control-Allow-Origin"));
  EXPECT_FALSE(c.Get("/v1/health", {{"Origin", "https://evil.example"}})
                   ->has_header("Access-Control-Allow-Origin"));

  TempDir dir2;
  ServerProcess custom(
      dir2.path(), memoryServerArgs({"--allowed-origins", "https://vault.example,http://x.test/"}));
  httplib::Client c2("127.0.0.1", custom.port());
  EXPECT_EQ(c2.Get("/v1/health", {{"Origin", "http://x.test"}})
                ->get_header_value("Access-Control-Allow-Origin"),
            "http://x.test");
  EXPECT_FALSE(c2.Get("/v1/health", {{"Origin", "app://localhost"}})
                   ->has_header("Access-Control-Allow-Origin"));
}

namespace {
std::pair<int, std::string> run(const std::string& args) {
  // Appending 2>&1 folds standard error into the captured text, so messages such as "unknown
  // option" can be checked.
  std::string cmd = std::string(BREVANE_SERVER_BIN) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int status = pclose(p);
  // pclose returns a wait status, and WEXITSTATUS takes the exit code out of it.
  return {WEXITSTATUS(status), out};
}
}  // namespace

TEST(CommandLine, HelpListsEverySetting) {
  auto [status, out] = run("--help");
  EXPECT_EQ(status, 0);
  for (const char* setting : {"--listen", "127.0.0.1:8787", "--data-dir", "--database", "--web",
                              "--allowed-origins", "--access-idle", "--access-max",
                              "--refresh-lifetime", "--rate-limit", "--max-body", "backup FILE"})
    EXPECT_NE(out.find(setting), std::string::npos) << setting;
  // Usage errors exit with 2, whether the option is unknown or, as below, the --listen value
  // cannot be parsed.
  auto bad = run("--no-such-option");
  EXPECT_EQ(bad.first, 2);
  EXPECT_NE(bad.second.find("unknown option"), std::string::npos);
  EXPECT_EQ(run("--listen nonsense").first, 2);
}

TEST(CommandLine, ASecondServerCannotTakeABusyPort) {
  TempDir dir;
  ServerProcess first(dir.path(), memoryServerArgs());
  TempDir other;
  // The second process gets its own data directory, so only the port collides; it must exit 1
  // while the first keeps running.
  auto [status, out] = run("--listen 127.0.0.1:" + std::to_string(first.port()) +
                           " --database :memory: --data-dir " + other.path());
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("cannot listen"), std::string::npos) << out;
  EXPECT_TRUE(first.running());
}

TEST(CommandLine, TheAccessLogHoldsNoTokensOrBodies) {
  TempDir dir;
  std::string log = dir.path() + "/access.log";
  // Start by hand to capture standard output in a file.
  std::string cmd = std::string(BREVANE_SERVER_BIN) +
                    " --listen 127.0.0.1:0 --database :memory: --data-dir " + dir.path() + " > " +
                    log + " 2>&1 & echo $!";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[32] = {0};
  fgets(buf, sizeof buf, p);
  pclose(p);
  int pid = std::atoi(buf);
  int port = 0;
  // Port 0 lets the system choose a port, so the test polls up to 100 times, 50 ms apart, for a
  // first line with "listening" and reads the number after its last colon.
  for (int i = 0; i < 100 && port == 0; ++i) {
    std::ifstream in(log);
    std::string line;
    if (std::getline(in, line) && line.rfind(':') != std::string::npos &&
        line.find("listening") != std::string::npos)
      port = std::stoi(line.substr(line.rfind(':') + 1));
    else
      usleep(50000);
  }
  ASSERT_NE(port, 0);
  Api api(port);
  auto a = registerAccount(api);
  api.get("/v1/sync?since=0", a.accessToken);
  api.post("/v1/auth/refresh", Json{{"refreshToken", a.refreshToken}});
  // The 200 ms pause after SIGTERM gives the server time to write its last lines before the log is
  // read.
  kill(pid, SIGTERM);
  usleep(200000);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each request is logged as method, path without query, and status.
  EXPECT_NE(text.find("POST /v1/auth/register 201"), std::string::npos) << text;
  EXPECT_NE(text.find("GET /v1/sync 200"), std::string::npos) << text;
  // "since=0" confirms query strings are left out, alongside the tokens and the auth key.
  for (const auto& secret : {a.accessToken, a.refreshToken, a.authKey, std::string("since=0")})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}
