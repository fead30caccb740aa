#pragma once
// The web view's local storage: synchronous text entries that survive restarts. Every
// operation may raise (storage disabled, quota), like localStorage does.
#include <optional>
#include <string>

namespace brevane::platform {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual std::optional<std::string> getItem(const std::string& key) = 0;
  virtual void setItem(const std::string& key, const std::string& value) = 0;
  virtual void removeItem(const std::string& key) = 0;
};

}  // namespace brevane::platform
