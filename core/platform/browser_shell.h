#pragma once
// WebAssembly only: the desktop shell and local storage as the web view offers them.
#ifdef __EMSCRIPTEN__
#include <emscripten/val.h>

#include "platform/key_value_store.h"
#include "platform/shell_bridge.h"

namespace brevane::platform {

// The shell reached through a JavaScript object with `present()` (is the page inside the
// shell), `invoke(command, args)` (a promise of the command's answer) and
// `listen(event, handler)` (gives the function that ends the subscription). The page's glue
// code builds it over the shell's own bridge object.
class JsShellBridge : public ShellBridge {
 public:
  explicit JsShellBridge(emscripten::val bridge) : bridge_(std::move(bridge)) {}
  bool present() override;
  async::Task<Json> invoke(std::string command, Json args) override;
  std::function<void()> listen(std::string event, std::function<void()> handler) override;

 private:
  emscripten::val bridge_;
};

// globalThis.localStorage; a missing or refusing storage raises brevane::Error.
class BrowserLocalStorage : public KeyValueStore {
 public:
  std::optional<std::string> getItem(const std::string& key) override;
  void setItem(const std::string& key, const std::string& value) override;
  void removeItem(const std::string& key) override;
};

}  // namespace brevane::platform
#endif
