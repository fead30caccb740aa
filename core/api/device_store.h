#pragma once
// What this device remembers about its user so that only the master password has to be
// typed: the Secret Key and email, in the credential store on the desktop or in local
// storage in a browser.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "async/task.h"
#include "platform/key_value_store.h"
#include "platform/secure_store.h"
#include "platform/shell_bridge.h"

namespace brevane::api {

// Local storage keys outside the desktop shell.
inline constexpr char kDeviceSecretKeyKey[] = "orv.device.secretKey";
inline constexpr char kDeviceEmailKey[] = "orv.device.email";

// The device entries of the credential store ("secretKey", "email", "deviceId").
class DesktopDeviceStore {
 public:
  explicit DesktopDeviceStore(std::shared_ptr<platform::SecureStore> store)
      : store_(std::move(store)) {}

  // Writes the Secret Key as given and the email trimmed and lower-cased, concurrently.
  async::Task<void> rememberSecretKey(std::string email, std::string secretKey);
  async::Task<std::optional<std::string>> rememberedSecretKey();
  async::Task<std::optional<std::string>> rememberedEmail();
  async::Task<void> rememberDeviceId(std::string deviceId);
  // Empties the whole store, tokens included.
  async::Task<void> forget();

 private:
  std::shared_ptr<platform::SecureStore> store_;
};

// Whether the interface runs inside the desktop shell; asked afresh every time.
bool isDesktop(platform::ShellBridge& shell);

// Device memory of the sign-in screens. Every failure is swallowed: remembering then does
// nothing and recalling gives nothing.
class DeviceMemory {
 public:
  DeviceMemory(std::shared_ptr<platform::ShellBridge> shell,
               std::shared_ptr<platform::SecureStore> secureStore,
               std::shared_ptr<platform::KeyValueStore> localStorage)
      : shell_(std::move(shell)),
        desktop_(std::move(secureStore)),
        localStorage_(std::move(localStorage)) {}

  async::Task<void> rememberDevice(std::string email, std::string secretKey);
  async::Task<std::optional<std::string>> recallSecretKey();
  async::Task<std::optional<std::string>> recallEmail();

 private:
  async::Task<std::optional<std::string>> recall(bool secretKey);

  std::shared_ptr<platform::ShellBridge> shell_;
  DesktopDeviceStore desktop_;
  std::shared_ptr<platform::KeyValueStore> localStorage_;
};

// Calls `onLock` on every "orv://lock" event of the desktop shell. Outside the shell it
// subscribes to nothing. Gives the function that ends the subscription (safe to call more
// than once).
std::function<void()> initDesktopLockBridge(platform::ShellBridge& shell,
                                            std::function<void()> onLock);

}  // namespace brevane::api
