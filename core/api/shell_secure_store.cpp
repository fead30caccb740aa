/*
 * Implements the secure store by sending each operation to the desktop shell as a named command
 * with a JSON argument object, then reading the shell's JSON answer.
 */
#include "api/shell_secure_store.h"

#include "api/request_bodies.h"

namespace brevane::api {

async::Task<std::optional<std::string>> ShellSecureStore::get(std::string key) {
  Json answer = co_await shell_->invoke("secure_get", singleField("key", key));
  // Any answer that is not text, null included, means the key is absent.
  if (!answer.is_string()) co_return std::nullopt;
  co_return answer.get<std::string>();
}

async::Task<void> ShellSecureStore::set(std::string key, std::string value) {
  Json args = Json::object();
  args["key"] = std::move(key);
  args["value"] = std::move(value);
  co_await shell_->invoke("secure_set", std::move(args));
}

async::Task<void> ShellSecureStore::remove(std::string key) {
  co_await shell_->invoke("secure_delete", singleField("key", key));
}

async::Task<void> ShellSecureStore::clear() {
  co_await shell_->invoke("secure_clear", Json::object());
}

async::Task<std::vector<std::string>> ShellSecureStore::list() {
  Json answer = co_await shell_->invoke("secure_list", Json::object());
  std::vector<std::string> keys;
  if (answer.is_array()) {
    // Entries that are not text are dropped, and an answer that is not an array gives an empty
    // list.
    for (const Json& key : answer)
      if (key.is_string()) keys.push_back(key.get<std::string>());
  }
  co_return keys;
}

}  // namespace brevane::api
