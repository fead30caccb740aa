#pragma once
// The credential store reached through the desktop shell's five commands, each with exactly
// the argument names the shell expects.
#include <memory>

#include "platform/secure_store.h"
#include "platform/shell_bridge.h"

namespace brevane::api {

class ShellSecureStore : public platform::SecureStore {
 public:
  explicit ShellSecureStore(std::shared_ptr<platform::ShellBridge> shell)
      : shell_(std::move(shell)) {}

  // An absent or null answer reads as nothing.
  async::Task<std::optional<std::string>> get(std::string key) override;
  async::Task<void> set(std::string key, std::string value) override;
  async::Task<void> remove(std::string key) override;
  async::Task<void> clear() override;
  async::Task<std::vector<std::string>> list() override;

 private:
  std::shared_ptr<platform::ShellBridge> shell_;
};

}  // namespace brevane::api
