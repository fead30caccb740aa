#pragma once
// Everything the vault session reaches outside itself. The WebAssembly build hands it the
// browser's services; native builds and tests hand it their own (fake time, fake clipboard).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/token_storage.h"
#include "api/vault_api_client.h"
#include "async/task.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "platform/notifier.h"
#include "platform/shell_bridge.h"

namespace brevane::vault {

// The clipboard with reading too (navigator.clipboard.readText), which the automatic
// clearing needs to leave another application's value alone.
class ReadableClipboard : public platform::Clipboard {
 public:
  virtual async::Task<std::string> readText() = 0;
};

struct NotificationButton {
  std::string label;
  std::function<void()> onClick;
};

// The notification host, with the action and cancel buttons that a choice needs.
class SessionNotifier : public platform::Notifier {
 public:
  virtual void notifyChoice(const platform::Notification& notification, NotificationButton action,
                            NotificationButton cancel) = 0;
};

// User activity on the interface window ("mousemove", "keydown", "pointerdown", "scroll",
// "focus"): listeners are passive; the returned function removes them.
class ActivityEvents {
 public:
  virtual ~ActivityEvents() = default;
  virtual std::function<void()> listen(const std::vector<std::string>& events,
                                       std::function<void()> handler) = 0;
};

struct SessionServices {
  std::shared_ptr<api::VaultApiClient> api;
  std::shared_ptr<api::TokenStorage> tokenStorage;  // the one the API client writes to
  std::shared_ptr<platform::Clock> clock;
  std::shared_ptr<ReadableClipboard> clipboard;
  std::shared_ptr<SessionNotifier> notifier;
  std::shared_ptr<platform::KeyValueStore> localStorage;
  std::shared_ptr<platform::ShellBridge> shell;  // none: not inside the desktop shell
  std::shared_ptr<ActivityEvents> activity;      // none: no activity is reported
  std::optional<std::string> userAgent;          // none: "Web"
  std::string pageOrigin;                        // the sign-in address of a new account
};

}  // namespace brevane::vault
