/*
 * Holds the resumption call that tasks and awaiters share.
 */
#include "async/task.h"

namespace brevane::async {

#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
void resumeHandle(std::coroutine_handle<> handle) {
  handle.resume();
}

}  // namespace brevane::async
