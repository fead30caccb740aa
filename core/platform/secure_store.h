#pragma once
// The operating system's credential store as the desktop shell offers it: one operation per
// shell command (secure_get, secure_set, secure_delete, secure_clear, secure_list). A
// rejected command raises brevane::Error with the shell's message.
#include <optional>
#include <string>
#include <vector>

#include "async/task.h"

namespace brevane::platform {

class SecureStore {
 public:
  virtual ~SecureStore() = default;
  virtual async::Task<std::optional<std::string>> get(std::string key) = 0;
  virtual async::Task<void> set(std::string key, std::string value) = 0;
  virtual async::Task<void> remove(std::string key) = 0;
  virtual async::Task<void> clear() = 0;
  virtual async::Task<std::vector<std::string>> list() = 0;
};

}  // namespace brevane::platform
