/*
 * Test doubles for the vault session. FakeVaultServer implements HttpTransport by answering
 * requests from in-memory JSON maps, so the API client can register, log in, sync and edit items
 * without a network. Tests can read the recorded request paths and change knobs such as the sync
 * delay, MFA and a one-shot PUT failure. FakeClipboard, FakeNotifier and FakeActivity record what
 * the session writes, shows and listens to. They also let a test read back the clipboard, call
 * notification buttons or fire the activity handler. All state sits in the fakes' own members, so
 * each test builds fresh instances.
 */
#pragma once
// Native stand-ins for the session's platform: an in-memory vault server behind the HTTP
// transport, a readable clipboard, a notifier with choices, and activity events.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/vault_api_client.h"
#include "async/event_loop.h"
#include "async/sleep.h"
#include "common/error.h"
#include "common/js_format.h"
#include "platform/http_transport.h"
#include "vault/session_services.h"

namespace brevane::vault::testing {

// The server side of the vault API, just enough of it for the session: one account, bearer
// tokens, revisions, item versions with If-Match, and an optional delay on sync answers.
class FakeVaultServer : public platform::HttpTransport {
 public:
  // Keeps only a reference to the clock, so the clock must outlive the server; the clock paces the
  // sync delay.
  explicit FakeVaultServer(platform::Clock& clock) : clock_(clock) {}

  // Delay in milliseconds for requests whose path starts with /v1/sync; zero or less answers at
  // once.
  double syncDelayMs = 0;
  bool mfaOn = false;
  bool failNextPut = false;        // the next item update answers 500
  std::vector<std::string> paths;  // "METHOD /path" of every request

  // The path is everything from the first "/v1" in the URL, so a URL without it makes substr throw
  // std::out_of_range. The request is recorded before any delay and handled after it, so a sync
  // answer reflects state at the end of the wait, including changes other tasks made meanwhile.
  async::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
    const std::string path = request.url.substr(request.url.find("/v1"));
    paths.push_back(request.method + " " + path);
    if (path.rfind("/v1/sync", 0) == 0 && syncDelayMs > 0) {
      co_await async::sleepFor(clock_, syncDelayMs);
    }
    co_return handle(request, path);
  }

  // Both accessors return a copy and throw std::out_of_range for an unknown id.
  Json vault(const std::string& id) const { return vaults_.at(id); }
  Json item(const std::string& id) const { return items_.at(id); }
  // Changes an item as another device would, bumping its version and revision.
  void touchItem(const std::string& id, const std::string& contentCt) {
    Json& item = items_.at(id);
    item["contentCt"] = contentCt;
    item["version"] = item["version"].get<int>() + 1;
    // Uses the same revision counter as every server-side change, so the next sync with an older
    // since includes this item.
    item["revision"] = ++revision_;
  }

 private:
  // Every answer is JSON, and its status text is "OK" whatever the status code.
  static platform::HttpResponse reply(int status, const Json& body) {
    return {status, "OK", {{"content-type", "application/json"}}, jsonStringify(body)};
  }
  // Only the most recent access token is accepted. No token is accepted until tokens() has issued
  // one, because token_ starts empty.
  bool authorised(const platform::HttpRequest& request) const {
    for (const auto& [name, value] : request.headers) {
      if (name == "Authorization" && !token_.empty() && value == "Bearer " + token_) return true;
    }
    return false;
  }
  // Issues "access-1", "access-2" and so on and replaces token_, so any earlier token stops
  // authorising, another device's included. The counter is shared with MFA tokens, so access
  // numbers can skip.
  Json tokens() {
    token_ = "access-" + std::to_string(++tokenCount_);
    return Json{{"accessToken", token_}, {"refreshToken", "refresh"}, {"expiresIn", 900}};
  }
  // Stamps the next shared revision on the stored record and returns a copy of it for the reply.
  Json changed(Json& record) {
    record["revision"] = ++revision_;
    return record;
  }

  platform::HttpResponse handle(const platform::HttpRequest& request, const std::string& path) {
    // A request without a body is handled with null JSON.
    const Json body = request.body ? jsonParse(*request.body) : Json();
    const std::string& m = request.method;
    // The four auth routes come before the bearer check, so they answer without a token; every
    // route below it needs the latest access token.
    if (m == "POST" && path == "/v1/auth/register") {
      // The whole register body becomes the single account and replaces any earlier one; prelogin
      // and login later read kdfParams and authKey from it.
      account_ = body;
      Json answer = tokens();
      answer["device"] = Json{{"id", "dev-1"}, {"name", body["deviceName"]}};
      return reply(201, answer);
    }
    if (m == "POST" && path == "/v1/auth/prelogin") {
      return reply(200, Json{{"kdfParams", account_["kdfParams"]}});
    }
    if (m == "POST" && path == "/v1/auth/login") {
      if (body["authKey"] != account_["authKey"]) return reply(401, Json{{"error", "bad"}});
      // With MFA on, a matching authKey yields only an mfaToken and token_ is left unchanged;
      // access tokens come from verification, which accepts only the fixed code below.
      if (mfaOn) return reply(200, Json{{"mfaToken", "mfa-" + std::to_string(++tokenCount_)}});
      return reply(200, tokens());
    }
    if (m == "POST" && path == "/v1/auth/mfa/verify") {
      if (body["code"] != "123456") return reply(401, Json{{"error", "bad code"}});
      return reply(200, tokens());
    }
    if (!authorised(request)) return reply(401, Json{{"error", "unauthorized"}});
    if (m == "GET" && path == "/v1/account") {
      return reply(200,
                   Json{{"encryptedKeyset", account_["encryptedKeyset"]}, {"mfaEnabled", mfaOn}});
    }
    if (m == "GET" && path.rfind("/v1/sync?since=", 0) == 0) {
      // The prefix "/v1/sync?since=" is 15 characters long. So "/v1/sync?since=8" gives since 8,
      // and the answer lists only records with a revision above 8, plus the current revision.
      const double since = std::stod(path.substr(15));
      Json answer{{"vaults", Json::array()}, {"items", Json::array()}, {"revision", revision_}};
      for (auto& [id, v] : vaults_) {
        if (v["revision"].get<double>() > since) answer["vaults"].push_back(v);
      }
      for (auto& [id, i] : items_) {
        if (i["revision"].get<double>() > since) answer["items"].push_back(i);
      }
      return reply(200, answer);
    }
    if (m == "POST" && path == "/v1/vaults") {
      // Ids are "v" plus the count after insertion (v1, v2, and so on). Nothing here erases a
      // vault, so the ids stay unique.
      const std::string id = "v" + std::to_string(vaults_.size() + 1);
      Json v = body;
      v["id"] = id;
      v["deletedAt"] = nullptr;
      vaults_[id] = v;
      return reply(201, changed(vaults_[id]));
    }
    if (m == "PATCH" && path.rfind("/v1/vaults/", 0) == 0) {
      // The id is the rest of the path after "/v1/vaults/"; an unknown id throws from at() instead
      // of answering 404.
      Json& v = vaults_.at(path.substr(11));
      v["nameCt"] = body["nameCt"];
      return reply(200, changed(v));
    }
    if (m == "POST" && path == "/v1/items") {
      const std::string id = "i" + std::to_string(items_.size() + 1);
      // Server fields are set after copying the body, so they override anything the client sent
      // under the same names.
      Json i = body;
      i["id"] = id;
      i["version"] = 1;
      i["createdAt"] = i["updatedAt"] = "2026-01-01T00:00:00.000Z";
      i["deletedAt"] = nullptr;
      items_[id] = i;
      return reply(201, changed(items_[id]));
    }
    if (path.rfind("/v1/items/", 0) == 0) {
      std::string id = path.substr(10);
      // For "/v1/items/i1/restore" the id part is "i1/restore", and cutting the eight-character
      // suffix leaves "i1".
      const bool restore = id.size() > 8 && id.substr(id.size() - 8) == "/restore";
      if (restore) id.resize(id.size() - 8);
      auto found = items_.find(id);
      if (found == items_.end()) return reply(404, Json{{"error", "not found"}});
      Json& i = found->second;
      if (m == "GET") return reply(200, i);
      // Delete only marks deletedAt, so the item stays in items_ and keeps appearing in later
      // syncs.
      if (m == "DELETE") {
        i["deletedAt"] = "2026-02-01T00:00:00.000Z";
        return reply(200, changed(i));
      }
      if (m == "POST" && restore) {
        i["deletedAt"] = nullptr;
        return reply(200, changed(i));
      }
      // std::exchange reads and clears the flag in one step, so exactly one PUT answers 500 and
      // the next one goes through; other methods leave the flag set.
      if (m == "PUT" && std::exchange(failNextPut, false)) {
        return reply(500, Json{{"error", "boom"}});
      }
      if (m == "PUT") {
        std::string ifMatch;
        for (const auto& [name, value] : request.headers) {
          if (name == "If-Match") ifMatch = value;
        }
        // If-Match must equal the stored version as a decimal string. With version 1, "1" succeeds
        // and stores version 2. A missing header compares as empty and conflicts, and the 409
        // carries the current server item.
        if (ifMatch != std::to_string(i["version"].get<int>())) {
          return reply(409, Json{{"code", "version_conflict"}, {"serverItem", i}});
        }
        i["contentCt"] = body["contentCt"];
        i["category"] = body["category"];
        i["version"] = i["version"].get<int>() + 1;
        return reply(200, changed(i));
      }
    }
    // Unknown routes, and item routes with an unhandled method, fall through to a 404 that names
    // the request.
    return reply(404, Json{{"error", "no route " + m + " " + path}});
  }

  platform::Clock& clock_;
  Json account_;
  std::map<std::string, Json> vaults_;
  std::map<std::string, Json> items_;
  std::string token_;
  int tokenCount_ = 0;
  int revision_ = 0;
};

class FakeClipboard : public ReadableClipboard {
 public:
  // Nullopt until the first successful write; until then readText returns an empty string.
  std::optional<std::string> content;
  bool failWrite = false;
  bool failRead = false;
  std::vector<std::string> writes;

  // A failing write throws before touching writes or content, so the history holds only successful
  // copies.
  async::Task<void> writeText(std::string text) override {
    if (failWrite) throw Error("denied");
    writes.push_back(text);
    content = std::move(text);
    co_return;
  }
  async::Task<std::string> readText() override {
    if (failRead) throw Error("denied");
    co_return content.value_or("");
  }
};

class FakeNotifier : public SessionNotifier {
 public:
  struct Shown {
    platform::Notification notification;
    std::optional<NotificationButton> action;
    std::optional<NotificationButton> cancel;
  };
  std::vector<Shown> shown;
  // Plain notifications are stored without buttons; notifyChoice keeps both buttons, so a test can
  // call their onClick.
  void notify(const platform::Notification& n) override { shown.push_back({n, {}, {}}); }
  void notifyChoice(const platform::Notification& n, NotificationButton action,
                    NotificationButton cancel) override {
    shown.push_back({n, std::move(action), std::move(cancel)});
  }
  // Messages in the order they were shown, for comparison with an expected list.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown) out.push_back(s.notification.message);
    return out;
  }
};

class FakeActivity : public ActivityEvents {
 public:
  std::vector<std::string> events;  // of the live listener
  std::function<void()> handler;
  int listens = 0;
  // Each call replaces the names and handler of the previous call and adds one to listens.
  std::function<void()> listen(const std::vector<std::string>& names,
                               std::function<void()> h) override {
    ++listens;
    events = names;
    handler = std::move(h);
    // The returned function clears whatever handler is stored at that moment. It captures this, so
    // it must not run after the fake is destroyed.
    return [this] { handler = nullptr; };
  }
  void fire() {
    // Does nothing once the handler is cleared or before any listen.
    if (handler) handler();
  }
};

}  // namespace brevane::vault::testing
