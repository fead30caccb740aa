#pragma once
// The notification host of the interface: a message with an optional description and
// duration. Kinds follow the interface's three styles.
#include <optional>
#include <string>

namespace brevane::platform {

enum class NotificationKind { Plain, Success, Error };

struct Notification {
  NotificationKind kind = NotificationKind::Plain;
  std::string message;
  std::optional<std::string> description;
  std::optional<double> durationMs;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const Notification& notification) = 0;
};

}  // namespace brevane::platform
