// JavaScript surface of the vault session: one object whose members read as plain values
// (vaults and items without key bytes), operations that answer promises, a subscribe method,
// and the browser's services handed in by the page. Keys never leave WebAssembly memory.
#include <emscripten/emscripten.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/api_error.h"
#include "api/token_storage.h"
#include "api/vault_api_client.h"
#include "async/js_promise.h"
#include "binding_util.h"
#include "import_session.h"
#include "js_call.h"
#include "js_token_storage.h"
#include "platform/browser_clock.h"
#include "vault/plain_item.h"
#include "vault/session_services.h"
#include "vault/templates.h"
#include "vault/vault_session.h"

// Provided from JavaScript: it wraps the invoke and release functions and their context in a
// JavaScript function and returns a handle to it.
extern "C" emscripten::EM_VAL brevane_js_function(void (*invoke)(void*), void (*release)(void*),
                                                  void* context);

namespace brevane::wasm {
namespace {

using async::Task;
using vault::VaultSession;

// ---- calling JavaScript safely ----

void invokeCallback(void* context) {
  (*static_cast<std::function<void()>*>(context))();
}
// Ends ownership of the std::function that jsFunction allocated; this runs once JavaScript has
// dropped the function.
void releaseCallback(void* context) {
  delete static_cast<std::function<void()>*>(context);
}

// A JavaScript function that runs `callback`; freed when JavaScript drops the function.
val jsFunction(std::function<void()> callback) {
  // The callback lives on the heap because the JavaScript function owns it from here on;
  // releaseCallback deletes it, and nothing on the C++ side does.
  auto* context = new std::function<void()>(std::move(callback));
  return val::take_ownership(brevane_js_function(&invokeCallback, &releaseCallback, context));
}

// ---- the page's services ----

class JsClipboard : public vault::ReadableClipboard {
 public:
  explicit JsClipboard(val o) : o_(std::move(o)) {}
  Task<void> writeText(std::string text) override {
    val args = val::array();
    args.call<void>("push", val(text));
    // Awaiting the call makes a rejected writeText promise fail the task.
    co_await callJsAsync(o_, "writeText", args);
  }
  Task<std::string> readText() override {
    val v = co_await callJsAsync(o_, "readText", val::array());
    // A non-string answer is read through stringOr.
    co_return stringOr(v);
  }

 private:
  val o_;
};

val notificationToVal(const platform::Notification& n) {
  val o = val::object();
  // Success maps to "success", Error to "error", and every other kind to "plain".
  o.set("kind", n.kind == platform::NotificationKind::Success ? "success"
                : n.kind == platform::NotificationKind::Error ? "error"
                                                              : "plain");
  o.set("message", n.message);
  // Description and durationMs appear only when they are set.
  if (n.description) o.set("description", *n.description);
  if (n.durationMs) o.set("durationMs", *n.durationMs);
  return o;
}

val buttonToVal(vault::NotificationButton button) {
  val o = val::object();
  o.set("label", button.label);
  // The onClick callback moves into a JavaScript function that owns it.
  o.set("onClick", jsFunction(std::move(button.onClick)));
  return o;
}

class JsNotifier : public vault::SessionNotifier {
 public:
  explicit JsNotifier(val o) : o_(std::move(o)) {}
  void notify(const platform::Notification& n) override {
    // Notification failures are swallowed, so a failing page notifier cannot fail the session
    // operation that reported something.
    try {
      callJs(o_, "notify", notificationToVal(n));
    } catch (const std::exception&) {
    }
  }
  void notifyChoice(const platform::Notification& n, vault::NotificationButton action,
                    vault::NotificationButton cancel) override {
    try {
      callJs(o_, "notifyChoice", notificationToVal(n), buttonToVal(std::move(action)),
             buttonToVal(std::move(cancel)));
    } catch (const std::exception&) {
    }
  }

 private:
  val o_;
};

class JsKeyValueStore : public platform::KeyValueStore {
 public:
  explicit JsKeyValueStore(val o) : o_(std::move(o)) {}
  std::optional<std::string> getItem(const std::string& key) override {
    // Errors from the page's store are not caught here and reach the caller as JsCallError; a
    // non-string answer, such as null for a missing key, becomes std::nullopt.
    val v = callJs(o_, "getItem", key);
    if (!v.isString()) return std::nullopt;
    return v.as<std::string>();
  }
  void setItem(const std::string& key, const std::string& value) override {
    // Failures propagate to the caller, unlike the notifier's.
    callJs(o_, "setItem", key, value);
  }
  void removeItem(const std::string& key) override { callJs(o_, "removeItem", key); }

 private:
  val o_;
};

class JsActivity : public vault::ActivityEvents {
 public:
  explicit JsActivity(val o) : o_(std::move(o)) {}
  std::function<void()> listen(const std::vector<std::string>& events,
                               std::function<void()> handler) override {
    val names = val::array();
    for (const auto& e : events) names.call<void>("push", val(e));
    val remove = val::undefined();
    // If registering fails, the remover returned is a no-op, so callers can always call it.
    try {
      remove = callJs(o_, "listen", names, jsFunction(std::move(handler)));
    } catch (const std::exception&) {
      return [] {};
    }
    // The remover calls the function the page returned and swallows its errors.
    return [remove] {
      try {
        callJsWith(remove, "", val::array());
      } catch (const std::exception&) {
      }
    };
  }

 private:
  val o_;
};

class JsShellBridge : public platform::ShellBridge {
 public:
  explicit JsShellBridge(val o) : o_(std::move(o)) {}
  bool present() override {
    // Any failure to ask the shell counts as absent.
    try {
      return callJsWith(o_, "present", val::array()).as<bool>();
    } catch (const std::exception&) {
      return false;
    }
  }
  Task<Json> invoke(std::string command, Json args) override {
    // The page's invoke receives [command, args], and its answer returns as JSON; a rejection
    // fails the task.
    val a = val::array();
    a.call<void>("push", val(command));
    a.call<void>("push", valFromJson(args));
    val answer = co_await callJsAsync(o_, "invoke", a);
    co_return jsonFromVal(answer);
  }
  std::function<void()> listen(std::string event, std::function<void()> handler) override {
    // Unlike JsActivity.listen, a registration failure here propagates to the caller.
    val remove = callJs(o_, "listen", event, jsFunction(std::move(handler)));
    return [remove] {
      try {
        callJsWith(remove, "", val::array());
      } catch (const std::exception&) {
      }
    };
  }

 private:
  val o_;
};

// ---- values as JavaScript sees them ----

Json vaultJson(const vault::VaultView& v) {
  // A vault crosses as JSON with its wrapped key and name ciphertext fields, never key bytes.
  return Json{{"id", v.id},
              {"name", v.name},
              {"position", v.position},
              {"revision", v.revision},
              {"nameCt", v.nameCt},
              {"keyWrapped", v.keyWrapped}};
}

Json itemJson(const vault::ItemView& i) {
  Json o{{"id", i.id},
         {"vaultId", i.vaultId},
         {"category", i.category},
         {"version", i.version},
         {"revision", i.revision},
         {"createdAt", i.createdAt},
         {"updatedAt", i.updatedAt}};
  // deletedAt is null for items that are not deleted.
  o["deletedAt"] = i.deletedAt ? Json(*i.deletedAt) : Json();
  o["plain"] = vault::plainItemToJson(i.plain);
  return o;
}

class JsVaultSession {
 public:
  // The token storage and clock are shared between the session services and the API client, so
  // both read the same tokens and time.
  explicit JsVaultSession(val services) {
    guarded([&] {
      const auto has = [&](const char* name) { return !isAbsent(services[name]); };
      vault::SessionServices s;
      s.tokenStorage = tokenStorageFrom(services["tokenStorage"]);
      s.clock = std::make_shared<platform::BrowserClock>();
      api::VaultApiClientOptions options;
      options.baseUrl = stringOr(services["baseUrl"]);
      options.apiPrefix = stringOr(services["apiPrefix"], "/v1");
      options.storage = s.tokenStorage;
      options.clock = s.clock;
      s.api = std::make_shared<api::VaultApiClient>(std::move(options));
      // Optional services are set only when the page provides them; otherwise they stay unset.
      if (has("clipboard")) s.clipboard = std::make_shared<JsClipboard>(services["clipboard"]);
      if (has("notifier")) s.notifier = std::make_shared<JsNotifier>(services["notifier"]);
      if (has("localStorage")) {
        s.localStorage = std::make_shared<JsKeyValueStore>(services["localStorage"]);
      }
      if (has("activity")) s.activity = std::make_shared<JsActivity>(services["activity"]);
      if (has("shell")) s.shell = std::make_shared<JsShellBridge>(services["shell"]);
      if (services["userAgent"].isString()) s.userAgent = services["userAgent"].as<std::string>();
      s.pageOrigin = stringOr(services["pageOrigin"]);
      session_ = VaultSession::create(std::move(s));
      // Lists are converted once per change, not on every read.
      cacheListener_ = session_->subscribe([this] {
        vaultsCache_.reset();
        itemsCache_.reset();
      });
    });
  }

  // Unsubscribing here stops a later change from calling into a freed wrapper.
  ~JsVaultSession() { session_->unsubscribe(cacheListener_); }
  JsVaultSession(const JsVaultSession&) = delete;
  JsVaultSession& operator=(const JsVaultSession&) = delete;

  std::string lockState() const { return session_->lockState(); }
  val email() const { return session_->email() ? val(*session_->email()) : val::null(); }
  bool mfaEnabled() const { return session_->mfaEnabled(); }
  int autoLockMinutes() const { return session_->autoLockMinutes(); }
  bool syncing() const { return session_->syncing(); }
  val currentDeviceId() const {
    return session_->currentDeviceId() ? val(*session_->currentDeviceId()) : val::null();
  }
  val vaults() const {
    // The converted list is kept until the cache listener clears it, so two reads between changes
    // return the same JavaScript array.
    if (!vaultsCache_) {
      Json list = Json::array();
      for (const auto& v : session_->vaults()) list.push_back(vaultJson(v));
      vaultsCache_ = valFromJson(list);
    }
    return *vaultsCache_;
  }
  val items() const {
    if (!itemsCache_) {
      Json list = Json::array();
      for (const auto& i : session_->items()) list.push_back(itemJson(i));
      itemsCache_ = valFromJson(list);
    }
    return *itemsCache_;
  }

  val subscribe(val listener) {
    // Listener errors are swallowed, so one failing subscriber does not stop the notification.
    const std::uint64_t id = session_->subscribe([listener] {
      try {
        callJsWith(listener, "", val::array());
      } catch (const std::exception&) {
      }
    });
    // A weak_ptr means the returned unsubscribe function does not keep the session alive, and
    // calling it after the session is gone does nothing.
    std::weak_ptr<VaultSession> weak = session_;
    return jsFunction([weak, id] {
      if (auto s = weak.lock()) s->unsubscribe(id);
    });
  }

  // matchesSearch over the held items without copying them into JavaScript: the ids of
  // the items that match, in held order.
  val searchItems(std::string query, val options) const {
    return guarded([&] {
      vault::SearchOptions o;
      // Only an explicit false turns concealed fields off; undefined, 0 or null keep the default.
      if (!isAbsent(options) && options["includeConcealed"].isFalse()) o.includeConcealed = false;
      val ids = val::array();
      for (const auto& item : session_->items()) {
        if (vault::matchesSearch(item.plain, query, o)) ids.call<void>("push", val(item.id));
      }
      return ids;
    });
  }
  // The one-argument overload for embind's count-based dispatch.
  val searchItems1(std::string query) const {
    return searchItems(std::move(query), val::undefined());
  }

  void setMfaEnabled(bool enabled) { session_->setMfaEnabled(enabled); }
  void setAutoLockMinutes(int minutes) { session_->setAutoLockMinutes(minutes); }
  void lock() { session_->lock(); }

  val registerAccount(std::string email, std::string password) {
    // The start lambda runs inside startGuarded, and the converter shapes its value for
    // JavaScript.
    return promise([&] { return session_->registerAccount(email, password); },
                   [](const vault::RegisterResult& r) {
                     val o = val::object();
                     o.set("email", r.email);
                     o.set("secretKey", r.secretKey);
                     o.set("signInAddress", r.signInAddress);
                     return o;
                   });
  }
  val unlock(std::string email, std::string password, std::string secretKey, val code) {
    std::optional<std::string> c;
    // A code is passed on only when it is a string.
    if (code.isString()) c = code.as<std::string>();
    return promise([&] { return session_->unlock(email, password, secretKey, c); },
                   [](const vault::UnlockResult& r) {
                     val o = val::object();
                     // mfaRequired is present only when true, so a completed unlock answers an
                     // empty object.
                     if (r.mfaRequired) o.set("mfaRequired", true);
                     return o;
                   });
  }
  // Optional trailing arguments: embind tells overloads apart by their argument count.
  val unlock3(std::string email, std::string password, std::string secretKey) {
    return unlock(std::move(email), std::move(password), std::move(secretKey), val::undefined());
  }
  val copyToClipboard1(std::string text) {
    return copyToClipboard(std::move(text), val::undefined());
  }
  val createItem2(std::string category, std::string vaultId) {
    return createItem(std::move(category), std::move(vaultId), val::undefined());
  }
  val refresh() {
    return promiseVoid([&] { return session_->refresh(); });
  }
  val copyToClipboard(std::string text, val label) {
    // An absent label falls back to "Copied".
    return promiseVoid([&] { return session_->copyToClipboard(text, stringOr(label, "Copied")); });
  }
  val createItem(std::string category, std::string vaultId, val plain) {
    return promise(
        [&] {
          std::optional<vault::PlainItem> p;
          // Without a plain argument, createItem receives std::nullopt instead of a plain item.
          if (!isAbsent(plain)) p = vault::plainItemFromJson(jsonFromVal(plain));
          return session_->createItem(category, vaultId, std::move(p));
        },
        [](const vault::ItemView& i) { return valFromJson(itemJson(i)); });
  }
  val updateItem(std::string id, val plain) {
    return promiseVoid(
        [&] { return session_->updateItem(id, vault::plainItemFromJson(jsonFromVal(plain))); });
  }
  val toggleFavorite(std::string id) {
    return promiseVoid([&] { return session_->toggleFavorite(id); });
  }
  val archiveItem(std::string id, bool archived) {
    return promiseVoid([&] { return session_->archiveItem(id, archived); });
  }
  val trashItem(std::string id) {
    return promiseVoid([&] { return session_->trashItem(id); });
  }
  val restoreItem(std::string id) {
    return promiseVoid([&] { return session_->restoreItem(id); });
  }
  val createVault(std::string name) {
    return promise([&] { return session_->createVault(name); },
                   [](const vault::VaultView& v) { return valFromJson(vaultJson(v)); });
  }
  val renameVault(std::string id, std::string name) {
    return promiseVoid([&] { return session_->renameVault(id, name); });
  }
  val importItems(val parse, val targets, val skipKeys, val onProgress) {
    // The shared session pointer goes to the import bindings, which run the import over it.
    return importItemsJs(session_, parse, targets, skipKeys, onProgress);
  }
  val importItems3(val parse, val targets, val skipKeys) {
    return importItemsJs(session_, parse, targets, skipKeys, val::undefined());
  }

 private:
  // A failure before the first suspension still answers a rejected promise.
  template <typename Start, typename ToVal>
  val promise(Start start, ToVal toVal) {
    return async::toPromise(startGuarded(start, toVal), jsErrorFrom);
  }
  template <typename Start>
  val promiseVoid(Start start) {
    return async::toPromise(startGuardedVoid(start), jsErrorFrom);
  }
  template <typename Start, typename ToVal>
  Task<val> startGuarded(Start start, ToVal toVal) {
    // Copying session_ into the coroutine frame keeps the session alive while the operation runs,
    // even if the JavaScript wrapper is deleted first.
    auto keep = session_;
    auto value = co_await start();
    co_return toVal(value);
  }
  template <typename Start>
  Task<val> startGuardedVoid(Start start) {
    // The same keep-alive copy applies here; a successful void operation resolves to undefined.
    auto keep = session_;
    co_await start();
    co_return val::undefined();
  }

  std::shared_ptr<VaultSession> session_;
  // The id of the subscription that clears the caches, used by the destructor.
  std::uint64_t cacheListener_ = 0;
  // The caches are mutable because the const property getters fill them.
  mutable std::optional<val> vaultsCache_;
  mutable std::optional<val> itemsCache_;
};

val getTemplateJs(std::string id) {
  return guarded([&] {
    const vault::ItemTemplate& t = vault::getTemplate(id);
    Json fields = Json::array();
    for (const auto& f : t.fields) {
      // subtitleSource appears only on fields where it is true.
      Json field{{"key", f.key}, {"label", f.label}, {"kind", f.kind}, {"section", f.section}};
      if (f.subtitleSource) field["subtitleSource"] = true;
      fields.push_back(field);
    }
    Json sections = Json::array();
    for (auto s : t.sections) sections.push_back(s);
    return valFromJson(
        Json{{"id", t.id}, {"name", t.name}, {"sections", sections}, {"fields", fields}});
  });
}

val newItemFromTemplateJs(std::string id, val options) {
  return guarded([&] {
    vault::NewItemOptions o;
    // The title is read only when options are given; otherwise NewItemOptions keeps its default.
    if (!isAbsent(options)) o.title = stringOr(options["title"]);
    return valFromJson(vault::plainItemToJson(vault::newItemFromTemplate(id, o)));
  });
}

val deriveOverviewJs(val plain) {
  return guarded([&] {
    return valFromJson(
        vault::overviewToJson(vault::deriveOverview(vault::plainItemFromJson(jsonFromVal(plain)))));
  });
}

std::string deriveMonogramJs(std::string text) {
  return guarded([&] { return vault::deriveMonogram(text); });
}

bool matchesSearchJs(val plain, std::string query, val options) {
  return guarded([&] {
    vault::SearchOptions o;
    // Uses the same rule as searchItems: only an explicit false turns concealed fields off.
    if (!isAbsent(options) && options["includeConcealed"].isFalse()) o.includeConcealed = false;
    return vault::matchesSearch(vault::plainItemFromJson(jsonFromVal(plain)), query, o);
  });
}

}  // namespace

EMSCRIPTEN_BINDINGS(brevane_vault) {
  // Overloaded names are registered once per argument count, each pointing at its own wrapper.
  emscripten::class_<JsVaultSession>("VaultSession")
      .constructor<val>()
      .property("lockState", &JsVaultSession::lockState)
      .property("email", &JsVaultSession::email)
      .property("mfaEnabled", &JsVaultSession::mfaEnabled)
      .property("autoLockMinutes", &JsVaultSession::autoLockMinutes)
      .property("syncing", &JsVaultSession::syncing)
      .property("currentDeviceId", &JsVaultSession::currentDeviceId)
      .property("vaults", &JsVaultSession::vaults)
      .property("items", &JsVaultSession::items)
      .function("subscribe", &JsVaultSession::subscribe)
      .function("searchItems", &JsVaultSession::searchItems)
      .function("searchItems", &JsVaultSession::searchItems1)
      .function("setMfaEnabled", &JsVaultSession::setMfaEnabled)
      .function("setAutoLockMinutes", &JsVaultSession::setAutoLockMinutes)
      .function("register", &JsVaultSession::registerAccount)
      .function("unlock", &JsVaultSession::unlock)
      .function("unlock", &JsVaultSession::unlock3)
      .function("lock", &JsVaultSession::lock)
      .function("refresh", &JsVaultSession::refresh)
      .function("copyToClipboard", &JsVaultSession::copyToClipboard)
      .function("copyToClipboard", &JsVaultSession::copyToClipboard1)
      .function("createItem", &JsVaultSession::createItem)
      .function("createItem", &JsVaultSession::createItem2)
      .function("updateItem", &JsVaultSession::updateItem)
      .function("toggleFavorite", &JsVaultSession::toggleFavorite)
      .function("archiveItem", &JsVaultSession::archiveItem)
      .function("trashItem", &JsVaultSession::trashItem)
      .function("restoreItem", &JsVaultSession::restoreItem)
      .function("createVault", &JsVaultSession::createVault)
      .function("renameVault", &JsVaultSession::renameVault)
      .function("importItems", &JsVaultSession::importItems)
      .function("importItems", &JsVaultSession::importItems3);
  emscripten::function("getTemplate", &getTemplateJs);
  emscripten::function("newItemFromTemplate", &newItemFromTemplateJs);
  emscripten::function("deriveOverview", &deriveOverviewJs);
  emscripten::function("deriveMonogram", &deriveMonogramJs);
  emscripten::function("matchesSearch", &matchesSearchJs);
}

}  // namespace brevane::wasm
