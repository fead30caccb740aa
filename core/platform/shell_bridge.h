#pragma once
// The desktop shell as the interface sees it: its presence, its named commands and its
// events. Outside the shell `present` is false and nothing else is called.
#include <functional>
#include <string>

#include "async/task.h"
#include "common/js_format.h"

namespace brevane::platform {

class ShellBridge {
 public:
  virtual ~ShellBridge() = default;
  // Whether the page runs inside the desktop shell; asked afresh on every call.
  virtual bool present() = 0;
  // Sends a command with its JSON arguments; gives the command's JSON answer, or raises
  // brevane::Error with the rejection's message.
  virtual async::Task<Json> invoke(std::string command, Json args) = 0;
  // Calls `handler` on every event named `event` (its payload ignored) until the returned
  // function is called.
  virtual std::function<void()> listen(std::string event, std::function<void()> handler) = 0;
};

}  // namespace brevane::platform
