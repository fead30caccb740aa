#pragma once
// In-memory stand-ins for the platform interfaces, for native tests. Each records what it
// was asked and can be told to fail.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "async/task.h"
#include "common/error.h"
#include "common/js_format.h"
#include "platform/clipboard.h"
#include "platform/http_transport.h"
#include "platform/key_value_store.h"
#include "platform/notifier.h"
#include "platform/secure_store.h"
#include "platform/shell_bridge.h"

namespace brevane::testing {

// Answers each request with the next scripted response (default: 200 with "{}") and keeps
// every request it saw.
class RecordingTransport : public platform::HttpTransport {
 public:
  std::vector<platform::HttpRequest> requests;
  std::deque<platform::HttpResponse> responses;
  // When set, every exchange fails with this message instead.
  std::optional<std::string> failure;

  void reply(int status, std::string body, std::optional<std::string> statusText = "OK") {
    platform::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.statusText = std::move(statusText);
    responses.push_back(std::move(response));
  }

  async::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
    requests.push_back(std::move(request));
    if (failure) throw Error(*failure);
    if (responses.empty()) co_return platform::HttpResponse{200, "OK", {}, "{}"};
    platform::HttpResponse response = std::move(responses.front());
    responses.pop_front();
    co_return response;
  }

  // The value of a header of the last request, or nothing.
  std::optional<std::string> header(const std::string& name, std::size_t index) const {
    for (const auto& [key, value] : requests.at(index).headers)
      if (key == name) return value;
    return std::nullopt;
  }
};

// The credential store with the shell's rules: listing in the shell's key order.
class MemorySecureStore : public platform::SecureStore {
 public:
  std::map<std::string, std::string> entries;
  std::vector<std::string> calls;  // "get:key", "set:key", "delete:key", "clear", "list"
  // When set, every operation fails with this message.
  std::optional<std::string> failure;

  async::Task<std::optional<std::string>> get(std::string key) override {
    record("get:" + key);
    auto found = entries.find(key);
    if (found == entries.end()) co_return std::nullopt;
    co_return found->second;
  }
  async::Task<void> set(std::string key, std::string value) override {
    record("set:" + key);
    entries[key] = std::move(value);
    co_return;
  }
  async::Task<void> remove(std::string key) override {
    record("delete:" + key);
    entries.erase(key);
    co_return;
  }
  async::Task<void> clear() override {
    record("clear");
    entries.clear();
    co_return;
  }
  async::Task<std::vector<std::string>> list() override {
    record("list");
    std::vector<std::string> keys;
    for (const char* key : {"refreshToken", "accessToken", "accessExpiresAt", "deviceId",
                            "secretKey", "email", "cacheKeyWrapped"})
      if (entries.count(key)) keys.push_back(key);
    co_return keys;
  }

 private:
  void record(std::string call) {
    calls.push_back(std::move(call));
    if (failure) throw Error(*failure);
  }
};

// The desktop shell's bridge: answers the five secure storage commands from a
// MemorySecureStore, records every command with its arguments, and delivers events.
class FakeShellBridge : public platform::ShellBridge {
 public:
  bool inShell = true;
  MemorySecureStore store;
  std::vector<std::pair<std::string, Json>> commands;

  bool present() override { return inShell; }

  async::Task<Json> invoke(std::string command, Json args) override {
    commands.emplace_back(command, args);
    if (store.failure) throw Error(*store.failure);
    if (command == "secure_get") {
      auto value = co_await store.get(args.at("key").get<std::string>());
      co_return value ? Json(*value) : Json();
    }
    if (command == "secure_set") {
      co_await store.set(args.at("key").get<std::string>(), args.at("value").get<std::string>());
      co_return Json();
    }
    if (command == "secure_delete") {
      co_await store.remove(args.at("key").get<std::string>());
      co_return Json();
    }
    if (command == "secure_clear") {
      co_await store.clear();
      co_return Json();
    }
    if (command == "secure_list") {
      Json keys = Json::array();
      std::vector<std::string> listed = co_await store.list();
      for (auto& key : listed) keys.push_back(key);
      co_return keys;
    }
    throw Error("command " + command + " not found");
  }

  std::function<void()> listen(std::string event, std::function<void()> handler) override {
    int id = nextListener_++;
    listeners_[id] = {std::move(event), std::move(handler)};
    return [this, id] { listeners_.erase(id); };
  }

  // Delivers an event to every listener of that name.
  void emit(const std::string& event) {
    auto listeners = listeners_;
    for (auto& [id, listener] : listeners)
      if (listener.first == event) listener.second();
  }
  std::size_t listenerCount() const { return listeners_.size(); }

 private:
  int nextListener_ = 1;
  std::map<int, std::pair<std::string, std::function<void()>>> listeners_;
};

// Local storage in memory; `failure` makes every call raise like a disabled storage.
class MemoryKeyValueStore : public platform::KeyValueStore {
 public:
  std::map<std::string, std::string> entries;
  std::optional<std::string> failure;

  std::optional<std::string> getItem(const std::string& key) override {
    check();
    auto found = entries.find(key);
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }
  void setItem(const std::string& key, const std::string& value) override {
    check();
    entries[key] = value;
  }
  void removeItem(const std::string& key) override {
    check();
    entries.erase(key);
  }

 private:
  void check() const {
    if (failure) throw Error(*failure);
  }
};

class MemoryClipboard : public platform::Clipboard {
 public:
  std::vector<std::string> writes;
  async::Task<void> writeText(std::string text) override {
    writes.push_back(std::move(text));
    co_return;
  }
};

class RecordingNotifier : public platform::Notifier {
 public:
  std::vector<platform::Notification> shown;
  void notify(const platform::Notification& notification) override {
    shown.push_back(notification);
  }
};

}  // namespace brevane::testing
