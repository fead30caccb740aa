#pragma once
#include "async/cancellation.h"
#include "async/task.h"
#include "platform/clock.h"

namespace brevane::async {

// Finishes after `delayMs` on `clock`; raises AbortError when `token` is cancelled first
// (or already is).
Task<void> sleepFor(platform::Clock& clock, double delayMs, CancellationToken token = {});

// Finishes on the clock's next free turn, letting other ready work run first.
Task<void> yieldTurn(platform::Clock& clock);

}  // namespace brevane::async
