#pragma once
// A token storage written in JavaScript: getTokens, setTokens and clear, each answering a
// value or a promise.
#include <optional>

#include "api/token_storage.h"
#include "js_call.h"

namespace brevane::wasm {

class JsTokenStorage : public api::TokenStorage {
 public:
  explicit JsTokenStorage(val storage) : storage_(std::move(storage)) {}

  async::Task<std::optional<api::TokenSet>> getTokens() override {
    val t = co_await callJsAsync(storage_, "getTokens", val::array());
    if (isAbsent(t)) co_return std::nullopt;
    co_return api::TokenSet{stringOr(t["accessToken"]), stringOr(t["refreshToken"]),
                            optionalNumber(t["accessExpiresAt"]).value_or(0)};
  }
  async::Task<void> setTokens(api::TokenSet tokens) override {
    val t = val::object();
    t.set("accessToken", tokens.accessToken);
    t.set("refreshToken", tokens.refreshToken);
    t.set("accessExpiresAt", tokens.accessExpiresAt);
    val args = val::array();
    args.call<void>("push", t);
    co_await callJsAsync(storage_, "setTokens", args);
  }
  async::Task<void> clear() override { co_await callJsAsync(storage_, "clear", val::array()); }

 private:
  val storage_;
};

// The page's storage from options.storage, or memory when none is given.
inline std::shared_ptr<api::TokenStorage> tokenStorageFrom(const val& storage) {
  if (isAbsent(storage)) return std::make_shared<api::MemoryTokenStorage>();
  return std::make_shared<JsTokenStorage>(storage);
}

}  // namespace brevane::wasm
