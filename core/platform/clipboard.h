#pragma once
#include <string>

#include "async/task.h"

namespace brevane::platform {

// The system clipboard as the web view reaches it (navigator.clipboard.writeText).
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual async::Task<void> writeText(std::string text) = 0;
};

}  // namespace brevane::platform
