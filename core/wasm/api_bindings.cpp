// JavaScript surface of the server API client: HttpClient and VaultApiClient over the
// browser's fetch, their failures as Error objects with the name, status, code and body of
// ApiError and its kinds, and token storage given as a JavaScript object.
#include <memory>
#include <optional>
#include <string>

#include "api/api_error.h"
#include "api/device_store.h"
#include "api/http_client.h"
#include "api/keychain_token_storage.h"
#include "api/shell_secure_store.h"
#include "api/vault_api_client.h"
#include "async/js_promise.h"
#include "binding_util.h"
#include "js_token_storage.h"
#include "platform/browser_clock.h"
#include "platform/browser_shell.h"

namespace brevane::wasm {
namespace {

using api::HttpClient;
using api::TokenSet;
using async::Task;

// Reads the `storage` member of the constructor options and turns it into the token storage the
// client uses; the conversion itself is done by `tokenStorageFrom`.
std::shared_ptr<api::TokenStorage> storageFrom(const val& options) {
  return tokenStorageFrom(options["storage"]);
}

// An empty answer becomes `undefined`. Otherwise the JSON goes out through `JSON.parse`, so
// JavaScript always gets a fresh plain object and never a view of core memory.
val answerToVal(const HttpClient::Answer& answer) {
  return answer ? valFromJson(*answer) : val::undefined();
}

// Absent options keep the defaults. Only a literal `false` for `auth` turns authentication off, so
// `{auth: 0}` or `{auth: null}` leave it on. `ifMatch` is kept only when it is a number or a text:
// `{ifMatch: 3}` gives the JSON number 3, and `{ifMatch: true}` is ignored.
api::RequestOptions requestOptionsFrom(const val& options) {
  api::RequestOptions out;
  if (isAbsent(options)) return out;
  val auth = options["auth"];
  if (auth.isFalse()) out.auth = false;
  val ifMatch = options["ifMatch"];
  if (ifMatch.isNumber() || ifMatch.isString()) out.ifMatch = jsonFromVal(ifMatch);
  return out;
}

// Only `undefined` means "no body". A `null` body goes through `JSON.stringify` and is kept as a
// JSON null value, which is distinct from having no body.
std::optional<Json> bodyFrom(const val& body) {
  if (body.isUndefined()) return std::nullopt;
  return jsonFromVal(body);
}

// Keeps the client alive until the task ends, whatever JavaScript does with its handle.
template <typename Client, typename T>
Task<val> keeping([[maybe_unused]] std::shared_ptr<Client> client, Task<T> task) {
  // The client sits in the coroutine frame, which lives until the task finishes, so it needs no
  // other use. The result is then converted by the task's type: void gives `undefined`, a `val`
  // passes through, `Json` is parsed into a JavaScript object, and any other type is treated as an
  // `HttpClient::Answer`.
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    co_return val::undefined();
  } else if constexpr (std::is_same_v<T, val>) {
    co_return co_await std::move(task);
  } else if constexpr (std::is_same_v<T, Json>) {
    Json value = co_await std::move(task);
    co_return valFromJson(value);
  } else {
    HttpClient::Answer answer = co_await std::move(task);
    co_return answerToVal(answer);
  }
}

// Wraps the task so the client is held, and hands it over as a JavaScript Promise. Any exception
// the task ends with rejects the promise with the Error that `jsErrorFrom` builds.
template <typename Client, typename T>
val promised(std::shared_ptr<Client> client, Task<T> task) {
  return async::toPromise(keeping<Client, T>(std::move(client), std::move(task)), jsErrorFrom);
}

// The client is taken by value, so the shared pointer lives in the coroutine frame for the whole
// wait. A missing token resolves to `undefined`, not to an empty text.
Task<val> accessTokenOf(std::shared_ptr<HttpClient> client) {
  std::optional<std::string> token = co_await client->accessToken();
  co_return token ? val(*token) : val::undefined();
}

// Exposed to JavaScript as `HttpClient`. Each verb converts its JavaScript arguments and starts
// the core request, and the returned promise owns a share of the client.
class JsHttpClient {
 public:
  // Built inside `guarded`, so a failure while reading the options makes `new HttpClient(...)`
  // throw a JavaScript Error rather than abort.
  explicit JsHttpClient(val options)
      : client_(guarded([&] {
          return std::make_shared<HttpClient>(
              api::HttpClientOptions{stringOr(options["baseUrl"]), storageFrom(options), nullptr});
        })) {}

  // Capturing by reference is enough here because `run` calls the lambda before it returns. `path`
  // is moved only after the request options have been read.
  val get(std::string path, val options) {
    return run([&] { return client_->get(std::move(path), requestOptionsFrom(options)); });
  }
  val post(std::string path, val body, val options) {
    return run([&] {
      return client_->post(std::move(path), bodyFrom(body), requestOptionsFrom(options));
    });
  }
  val put(std::string path, val body, val options) {
    return run(
        [&] { return client_->put(std::move(path), bodyFrom(body), requestOptionsFrom(options)); });
  }
  val patch(std::string path, val body, val options) {
    return run([&] {
      return client_->patch(std::move(path), bodyFrom(body), requestOptionsFrom(options));
    });
  }
  val del(std::string path, val options) {
    return run([&] { return client_->del(std::move(path), requestOptionsFrom(options)); });
  }
  // Hands `client_` to `accessTokenOf` by value, so the pending promise keeps the client alive
  // even if the JavaScript handle is deleted.
  val accessToken() { return async::toPromise(accessTokenOf(client_), jsErrorFrom); }

 private:
  // Synchronous failures (argument conversion) become JavaScript errors too.
  template <typename F>
  val run(F&& make) {
    // `make()` is called inside `guarded`, so argument conversions such as `requestOptionsFrom` or
    // `bodyFrom` that throw surface as a thrown JavaScript Error. Failures after the task starts
    // reject the promise instead.
    return guarded([&] { return promised(client_, make()); });
  }

  // Shared so that every pending task keeps its own reference to it.
  std::shared_ptr<HttpClient> client_;
};

// A missing text resolves to `undefined`.
Task<val> optionalText(Task<std::optional<std::string>> task) {
  std::optional<std::string> text = co_await std::move(task);
  co_return text ? val(*text) : val::undefined();
}

// Turns a task without a value into one resolving to `undefined`, so it fits `keeping<..., val>`.
Task<val> nothing(Task<void> task) {
  co_await std::move(task);
  co_return val::undefined();
}

// Builds a plain object with `accessToken`, `refreshToken` and `accessExpiresAt`. When no token
// set is stored, the promise resolves to `undefined` rather than to an object with empty members.
Task<val> tokensToVal(Task<std::optional<TokenSet>> task) {
  std::optional<TokenSet> tokens = co_await std::move(task);
  if (!tokens) co_return val::undefined();
  val out = val::object();
  out.set("accessToken", tokens->accessToken);
  out.set("refreshToken", tokens->refreshToken);
  out.set("accessExpiresAt", tokens->accessExpiresAt);
  co_return out;
}

// Device memory and token storage of the desktop shell, over the page's shell bridge object
// (see JsShellBridge) and local storage.
struct ShellServices {
  // Members are built in declaration order: `shell` comes first, so it already exists when
  // `secureStore` is built over it, and the two share one bridge.
  explicit ShellServices(val bridge)
      : shell(std::make_shared<platform::JsShellBridge>(std::move(bridge))),
        secureStore(std::make_shared<api::ShellSecureStore>(shell)) {}
  std::shared_ptr<platform::JsShellBridge> shell;
  std::shared_ptr<api::ShellSecureStore> secureStore;
};

// Exposed as `DeviceMemory`. `services_` is declared before `memory_`, so the initializer of
// `memory_` can read `services_.shell` and `services_.secureStore` after they are built.
class JsDeviceMemory {
 public:
  explicit JsDeviceMemory(val bridge)
      : services_(std::move(bridge)),
        memory_(std::make_shared<api::DeviceMemory>(
            services_.shell, services_.secureStore,
            std::make_shared<platform::BrowserLocalStorage>())) {}
  // Runs inside `guarded`, so a synchronous throw while starting the call is thrown to JavaScript
  // as an Error. Later failures reject the promise.
  val rememberDevice(std::string email, std::string secretKey) {
    return guarded([&] {
      return async::toPromise(keeping<api::DeviceMemory, val>(
                                  memory_, nothing(memory_->rememberDevice(email, secretKey))),
                              jsErrorFrom);
    });
  }
  val recallSecretKey() {
    return async::toPromise(
        keeping<api::DeviceMemory, val>(memory_, optionalText(memory_->recallSecretKey())),
        jsErrorFrom);
  }
  val recallEmail() {
    return async::toPromise(
        keeping<api::DeviceMemory, val>(memory_, optionalText(memory_->recallEmail())),
        jsErrorFrom);
  }

 private:
  ShellServices services_;
  std::shared_ptr<api::DeviceMemory> memory_;
};

// Exposed as `KeychainTokenStorage`. It keeps the same member order as `JsDeviceMemory`, so
// `storage_` is built over an already constructed secure store.
class JsKeychainTokenStorage {
 public:
  explicit JsKeychainTokenStorage(val bridge)
      : services_(std::move(bridge)),
        storage_(std::make_shared<api::KeychainTokenStorage>(services_.secureStore)) {}
  val getTokens() {
    return async::toPromise(
        keeping<api::TokenStorage, val>(storage_, tokensToVal(storage_->getTokens())), jsErrorFrom);
  }
  // Missing or non-text tokens become empty texts, and a missing or non-number expiry becomes 0.
  // For example, `{accessToken: "a"}` is stored as `{"a", "", 0}`.
  val setTokens(val tokens) {
    return guarded([&] {
      TokenSet set{stringOr(tokens["accessToken"]), stringOr(tokens["refreshToken"]),
                   optionalNumber(tokens["accessExpiresAt"]).value_or(0)};
      return async::toPromise(
          keeping<api::TokenStorage, val>(storage_, nothing(storage_->setTokens(std::move(set)))),
          jsErrorFrom);
    });
  }
  val clear() {
    return async::toPromise(keeping<api::TokenStorage, val>(storage_, nothing(storage_->clear())),
                            jsErrorFrom);
  }

 private:
  ShellServices services_;
  std::shared_ptr<api::TokenStorage> storage_;
};

// The unsubscribe function handed to JavaScript is this object's bound `unsubscribe`.
class LockSubscription {
 public:
  // Holds the stop function until it is used once.
  explicit LockSubscription(std::function<void()> stop) : stop_(std::move(stop)) {}
  // `stop_` is cleared before the call, so a second `unsubscribe`, even one made from inside the
  // stop function, does nothing.
  void unsubscribe() {
    if (stop_) std::exchange(stop_, nullptr)();
  }

 private:
  std::function<void()> stop_;
};

// The bridge wrapper lives on the stack only for this one check. Any failure is thrown to
// JavaScript as an Error.
bool isDesktopJs(val bridge) {
  return guarded([&] {
    platform::JsShellBridge shell(std::move(bridge));
    return api::isDesktop(shell);
  });
}

// `callback` is copied into the listener, so the JavaScript function stays referenced for as long
// as the core keeps the listener.
val initDesktopLockBridgeJs(val bridge, val callback) {
  return guarded([&] {
    auto shell = std::make_shared<platform::JsShellBridge>(std::move(bridge));
    // The shell object stays alive with the subscription.
    auto stop = api::initDesktopLockBridge(*shell, [callback] { callback(); });
    // Wraps a C++ `LockSubscription` as a JavaScript object handle.
    val subscription(LockSubscription([shell, stop] { stop(); }));
    // Binding `unsubscribe` to its own object gives a plain function that JavaScript can call
    // without a receiver, for example when it is stored or passed on as a callback.
    return subscription["unsubscribe"].call<val>("bind", subscription);
  });
}

// Wire KDF parameters cross as JSON and are parsed by `api::wireKdfFromJson`.
crypto::WireKdfParams wireFrom(const val& v) {
  return api::wireKdfFromJson(jsonFromVal(v));
}

// Exposed as `VaultApiClient`. Each method converts its JavaScript arguments into the core request
// type and returns a promise that keeps the client alive.
class JsVaultApiClient {
 public:
  // `clock_` is declared before `client_`, so it is built first and `o.clock` receives a live
  // clock. `apiPrefix` is set only when it is a text; otherwise the options' default stays.
  explicit JsVaultApiClient(val options)
      : clock_(std::make_shared<platform::BrowserClock>()), client_(guarded([&] {
          api::VaultApiClientOptions o;
          o.baseUrl = stringOr(options["baseUrl"]);
          o.storage = storageFrom(options);
          if (options["apiPrefix"].isString()) o.apiPrefix = options["apiPrefix"].as<std::string>();
          o.clock = clock_;
          return std::make_shared<api::VaultApiClient>(std::move(o));
        })) {}

  val prelogin(std::string email) {
    return run([&] { return client_->prelogin(std::move(email)); });
  }
  // The body is converted before `run`. Missing text members become empty texts, and `kdfParams`
  // goes through JSON into the wire form.
  val registerAccount(val b) {
    api::RegisterBody body{stringOr(b["email"]), wireFrom(b["kdfParams"]), stringOr(b["authKey"]),
                           stringOr(b["encryptedKeyset"]), stringOr(b["deviceName"])};
    return run([&] { return client_->registerAccount(std::move(body)); });
  }
  val login(val b) {
    api::LoginBody body{stringOr(b["email"]), stringOr(b["authKey"]), stringOr(b["deviceName"])};
    return run([&] { return client_->login(std::move(body)); });
  }
  val mfaVerify(val b) {
    return run([&] { return client_->mfaVerify({stringOr(b["mfaToken"]), stringOr(b["code"])}); });
  }
  // Only a text counts as a given token. `undefined`, `null` or a number all pass no token.
  val refresh(val token) {
    std::optional<std::string> given;
    if (token.isString()) given = token.as<std::string>();
    return run([&] { return client_->refresh(std::move(given)); });
  }
  val logout() {
    return run([&] { return client_->logout(); });
  }
  val mfaSetup() {
    return run([&] { return client_->mfaSetup(); });
  }
  val mfaEnable(std::string code) {
    return run([&] { return client_->mfaEnable(std::move(code)); });
  }
  val mfaDisable(std::string code) {
    return run([&] { return client_->mfaDisable(std::move(code)); });
  }
  val mfaRegenerateBackupCodes(std::string code) {
    return run([&] { return client_->mfaRegenerateBackupCodes(std::move(code)); });
  }
  val account() {
    return run([&] { return client_->account(); });
  }
  val listDevices() {
    return run([&] { return client_->listDevices(); });
  }
  val renameDevice(std::string id, std::string name) {
    return run([&] { return client_->renameDevice(std::move(id), std::move(name)); });
  }
  val revokeDevice(std::string id) {
    return run([&] { return client_->revokeDevice(std::move(id)); });
  }
  // Non-number arguments fall back to a limit of 50 and an offset of 0. For example, `audit(10)`
  // asks for limit 10 at offset 0.
  val audit(val limit, val offset) {
    return run([&] {
      return client_->audit(optionalNumber(limit).value_or(50), optionalNumber(offset).value_or(0));
    });
  }
  // Only a literal `true` includes deleted vaults, so `listVaults(1)` does not.
  val listVaults(val includeDeleted) {
    return run([&] { return client_->listVaults(includeDeleted.isTrue()); });
  }
  // A missing position becomes 0.
  val createVault(val b) {
    api::CreateVaultBody body{stringOr(b["nameCt"]), stringOr(b["keyWrapped"]),
                              optionalNumber(b["position"]).value_or(0)};
    return run([&] { return client_->createVault(std::move(body)); });
  }
  val updateVault(std::string id, val b) {
    return run([&] { return client_->updateVault(std::move(id), {stringOr(b["nameCt"])}); });
  }
  val deleteVault(std::string id) {
    return run([&] { return client_->deleteVault(std::move(id)); });
  }
  // A non-text vault id passes no vault id, and only a literal `true` includes deleted items.
  val listItems(val vaultId, val includeDeleted) {
    std::optional<std::string> vault;
    if (vaultId.isString()) vault = vaultId.as<std::string>();
    return run([&] { return client_->listItems(std::move(vault), includeDeleted.isTrue()); });
  }
  val getItem(std::string id) {
    return run([&] { return client_->getItem(std::move(id)); });
  }
  val createItem(val b) {
    api::CreateItemBody body{stringOr(b["vaultId"]), stringOr(b["category"]),
                             stringOr(b["contentCt"])};
    return run([&] { return client_->createItem(std::move(body)); });
  }
  // The body is filled in the order content, then category. `version` goes through JSON, so
  // `updateItem(id, b)` without a version sends a discarded JSON value.
  val updateItem(std::string id, val b, val version) {
    api::UpdateItemBody body{stringOr(b["contentCt"]), stringOr(b["category"])};
    return run(
        [&] { return client_->updateItem(std::move(id), std::move(body), jsonFromVal(version)); });
  }
  val deleteItem(std::string id) {
    return run([&] { return client_->deleteItem(std::move(id)); });
  }
  val restoreItem(std::string id) {
    return run([&] { return client_->restoreItem(std::move(id)); });
  }
  // A missing or non-number `since` becomes 0.
  val sync(val since) {
    return run([&] { return client_->sync(optionalNumber(since).value_or(0)); });
  }
  val health() {
    return run([&] { return client_->health(); });
  }

 private:
  // Same pattern as `JsHttpClient::run`: the request is built inside `guarded`, and the resulting
  // promise holds `client_`.
  template <typename F>
  val run(F&& make) {
    return guarded([&] { return promised(client_, make()); });
  }

  // Given to the API client through its options, so both share one browser clock.
  std::shared_ptr<platform::BrowserClock> clock_;
  std::shared_ptr<api::VaultApiClient> client_;
};

}  // namespace

// Embind matches methods by argument count: optional trailing arguments get overloads that
// pass undefined.
EMSCRIPTEN_BINDINGS(brevane_api) {
  using emscripten::class_;
  using emscripten::optional_override;
  using H = JsHttpClient;
  using V = JsVaultApiClient;
  // `del` is exposed under the name `delete`, because `delete` is a C++ keyword and cannot name
  // the member.
  class_<JsHttpClient>("HttpClient")
      .constructor<val>()
      .function("get", &JsHttpClient::get)
      .function("get",
                optional_override([](H& c, std::string p) { return c.get(p, val::undefined()); }))
      .function("post", &JsHttpClient::post)
      .function("post", optional_override([](H& c, std::string p, val b) {
                  // A two-argument `post(path, body)` sends that body with default request
                  // options.
                  return c.post(p, b, val::undefined());
                }))
      .function("post", optional_override([](H& c, std::string p) {
                  // `post(path)` sends no body, because `bodyFrom` maps `undefined` to no body.
                  return c.post(p, val::undefined(), val::undefined());
                }))
      .function("put", &JsHttpClient::put)
      .function("put", optional_override([](H& c, std::string p, val b) {
                  return c.put(p, b, val::undefined());
                }))
      .function("put", optional_override([](H& c, std::string p) {
                  return c.put(p, val::undefined(), val::undefined());
                }))
      .function("patch", &JsHttpClient::patch)
      .function("patch", optional_override([](H& c, std::string p, val b) {
                  return c.patch(p, b, val::undefined());
                }))
      .function("patch", optional_override([](H& c, std::string p) {
                  return c.patch(p, val::undefined(), val::undefined());
                }))
      .function("delete", &JsHttpClient::del)
      .function("delete",
                optional_override([](H& c, std::string p) { return c.del(p, val::undefined()); }))
      .function("accessToken", &JsHttpClient::accessToken);
  class_<JsDeviceMemory>("DeviceMemory")
      .constructor<val>()
      .function("rememberDevice", &JsDeviceMemory::rememberDevice)
      .function("recallSecretKey", &JsDeviceMemory::recallSecretKey)
      .function("recallEmail", &JsDeviceMemory::recallEmail);
  class_<JsKeychainTokenStorage>("KeychainTokenStorage")
      .constructor<val>()
      .function("getTokens", &JsKeychainTokenStorage::getTokens)
      .function("setTokens", &JsKeychainTokenStorage::setTokens)
      .function("clear", &JsKeychainTokenStorage::clear);
  // No constructor is registered, so JavaScript obtains these objects only through
  // `initDesktopLockBridge`.
  class_<LockSubscription>("LockSubscription")
      .function("unsubscribe", &LockSubscription::unsubscribe);
  // Both entries are free functions rather than methods, so they need no object.
  emscripten::function("isDesktop", &isDesktopJs);
  emscripten::function("initDesktopLockBridge", &initDesktopLockBridgeJs);
  // `registerAccount` is exposed as `register`, since `register` is reserved in C++.
  class_<JsVaultApiClient>("VaultApiClient")
      .constructor<val>()
      .function("prelogin", &JsVaultApiClient::prelogin)
      .function("register", &JsVaultApiClient::registerAccount)
      .function("login", &JsVaultApiClient::login)
      .function("mfaVerify", &JsVaultApiClient::mfaVerify)
      .function("refresh", &JsVaultApiClient::refresh)
      .function("refresh", optional_override([](V& c) { return c.refresh(val::undefined()); }))
      .function("logout", &JsVaultApiClient::logout)
      .function("mfaSetup", &JsVaultApiClient::mfaSetup)
      .function("mfaEnable", &JsVaultApiClient::mfaEnable)
      .function("mfaDisable", &JsVaultApiClient::mfaDisable)
      .function("mfaRegenerateBackupCodes", &JsVaultApiClient::mfaRegenerateBackupCodes)
      .function("account", &JsVaultApiClient::account)
      .function("listDevices", &JsVaultApiClient::listDevices)
      .function("renameDevice", &JsVaultApiClient::renameDevice)
      .function("revokeDevice", &JsVaultApiClient::revokeDevice)
      .function("audit", &JsVaultApiClient::audit)
      .function("audit",
                optional_override([](V& c, val l) { return c.audit(l, val::undefined()); }))
      .function("audit",
                optional_override([](V& c) { return c.audit(val::undefined(), val::undefined()); }))
      .function("listVaults", &JsVaultApiClient::listVaults)
      .function("listVaults",
                optional_override([](V& c) { return c.listVaults(val::undefined()); }))
      .function("createVault", &JsVaultApiClient::createVault)
      .function("updateVault", &JsVaultApiClient::updateVault)
      .function("deleteVault", &JsVaultApiClient::deleteVault)
      .function("listItems", &JsVaultApiClient::listItems)
      .function("listItems",
                optional_override([](V& c, val v) { return c.listItems(v, val::undefined()); }))
      .function("listItems", optional_override([](V& c) {
                  // `listItems()` lists with no vault id and without deleted items.
                  return c.listItems(val::undefined(), val::undefined());
                }))
      .function("getItem", &JsVaultApiClient::getItem)
      .function("createItem", &JsVaultApiClient::createItem)
      .function("updateItem", &JsVaultApiClient::updateItem)
      .function("deleteItem", &JsVaultApiClient::deleteItem)
      .function("restoreItem", &JsVaultApiClient::restoreItem)
      .function("sync", &JsVaultApiClient::sync)
      .function("sync", optional_override([](V& c) { return c.sync(val::undefined()); }))
      .function("health", &JsVaultApiClient::health);
}

}  // namespace brevane::wasm
