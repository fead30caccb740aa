/*
 * Routes the sign-in screens' device memory to one of two backends on each call: the credential
 * store through DesktopDeviceStore when the desktop shell is present, local storage otherwise, and
 * nothing when neither applies. DeviceMemory swallows every backend failure. initDesktopLockBridge
 * wires the shell's lock event to a callback.
 */
#include "api/device_store.h"

#include <vector>

#include "api/request_bodies.h"
#include "async/when_all.h"

namespace brevane::api {

// The two writes start together and are awaited as one. The email is normalized here, so callers
// may pass it as typed.
async::Task<void> DesktopDeviceStore::rememberSecretKey(std::string email, std::string secretKey) {
  std::vector<async::Task<void>> writes;
  writes.push_back(store_->set("secretKey", std::move(secretKey)));
  writes.push_back(store_->set("email", normalizeEmail(email)));
  co_await async::whenAll<void>(std::move(writes));
}

async::Task<std::optional<std::string>> DesktopDeviceStore::rememberedSecretKey() {
  co_return co_await store_->get("secretKey");
}

async::Task<std::optional<std::string>> DesktopDeviceStore::rememberedEmail() {
  co_return co_await store_->get("email");
}

async::Task<void> DesktopDeviceStore::rememberDeviceId(std::string deviceId) {
  co_await store_->set("deviceId", std::move(deviceId));
}

async::Task<void> DesktopDeviceStore::forget() {
  co_await store_->clear();
}

bool isDesktop(platform::ShellBridge& shell) {
  return shell.present();
}

async::Task<void> DeviceMemory::rememberDevice(std::string email, std::string secretKey) {
  try {
    // The shell is asked on every call, so a remember and a later recall can reach different
    // backends.
    if (isDesktop(*shell_)) {
      co_await desktop_.rememberSecretKey(std::move(email), std::move(secretKey));
    } else if (localStorage_) {
      // secretKey is still intact here because it is moved only in the desktop branch.
      localStorage_->setItem(kDeviceSecretKeyKey, secretKey);
      localStorage_->setItem(kDeviceEmailKey, normalizeEmail(email));
    }
  } catch (...) {
    // Remembering is a convenience; the sign-in itself already succeeded.
  }
}

async::Task<std::optional<std::string>> DeviceMemory::recall(bool secretKey) {
  std::optional<std::string> value;
  try {
    if (isDesktop(*shell_)) {
      if (secretKey) {
        value = co_await desktop_.rememberedSecretKey();
      } else {
        value = co_await desktop_.rememberedEmail();
      }
    } else if (localStorage_) {
      value = localStorage_->getItem(secretKey ? kDeviceSecretKeyKey : kDeviceEmailKey);
    }
  } catch (...) {
    // Any failure in either backend reads as nothing remembered.
    value.reset();
  }
  co_return value;
}

async::Task<std::optional<std::string>> DeviceMemory::recallSecretKey() {
  co_return co_await recall(true);
}

async::Task<std::optional<std::string>> DeviceMemory::recallEmail() {
  co_return co_await recall(false);
}

std::function<void()> initDesktopLockBridge(platform::ShellBridge& shell,
                                            std::function<void()> onLock) {
  if (!isDesktop(shell)) return [] {};
  auto stop = std::make_shared<std::function<void()>>(
      shell.listen("orv://lock", [onLock = std::move(onLock)] { onLock(); }));
  return [stop] {
    // The shared function is cleared before it is called, so later calls from any copy of the
    // returned function do nothing.
    if (*stop) std::exchange(*stop, nullptr)();
  };
}

}  // namespace brevane::api
