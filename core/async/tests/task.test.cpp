/*
 * Tests the single-threaded coroutine layer: lazy Task start, delivery of values and exceptions to
 * the awaiter, start() callbacks, the event loop's timers on fake and real clocks, sleepFor with
 * cancellation tokens, and whenAll/whenAllSettled. Most tests use EventLoop::Time::Fake, so time
 * moves only through advance() or while runTask waits on a timer, which keeps ordering and
 * timestamps exact. In these tests runTask drives the loop until the task ends, then returns its
 * value or rethrows its failure. The helpers in the anonymous namespace give tasks that finish at
 * once, fail, or wait on the loop's timers.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "async/event_loop.h"
#include "async/sleep.h"
#include "async/start.h"
#include "async/task.h"
#include "async/when_all.h"

using namespace brevane;
using namespace brevane::async;

namespace {

// Never suspends, and a negative input throws inside the coroutine body. The failure therefore
// reaches whoever awaits or starts the task, not the caller of twice().
Task<int> twice(int x) {
  if (x < 0) throw Error("negative: " + std::to_string(x));
  co_return x * 2;
}

Task<long long> sumOfTwice(int n) {
  long long sum = 0;
  // Each await finishes without suspending, so the loop runs straight through. The sum of 2i for i
  // below n is n(n-1), which for n = 200,000 is 39,999,800,000. That is beyond 32 bits, hence long
  // long.
  for (int i = 0; i < n; ++i) sum += co_await twice(i);
  co_return sum;
}

// label is taken by value so the coroutine frame holds its own copy across the suspension.
Task<std::string> afterSleep(EventLoop& loop, double ms, std::string label,
                             std::vector<std::string>& log) {
  co_await sleepFor(loop, ms);
  // The tests build this loop with a start time of 1000, so the subtraction gives the sleep's
  // offset. The cast drops the fraction, so a 100 ms sleep logs "fast@100".
  log.push_back(label + "@" + std::to_string(static_cast<long long>(loop.nowMs() - 1000)));
  co_return label;
}

}  // namespace

TEST(AsyncTask, IsLazyAndGivesItsValueToTheAwaiter) {
  bool started = false;
  // The lambda outlives its task: a coroutine lambda's captures live in the closure.
  auto body = [&]() -> Task<int> {
    started = true;
    co_return 7;
  };
  // Calling the lambda only creates the task; the body does not run until runTask awaits it.
  auto task = body();
  EXPECT_FALSE(started);
  EventLoop loop(EventLoop::Time::Fake);
  EXPECT_EQ(loop.runTask(std::move(task)), 7);
  EXPECT_TRUE(started);
}

TEST(AsyncTask, ManySynchronousAwaitsDoNotGrowTheStack) {
  EventLoop loop(EventLoop::Time::Fake);
  // 200,000 awaits that finish at once would overflow the stack if each nested.
  EXPECT_EQ(loop.runTask(sumOfTwice(200000)), 39999800000LL);
}

TEST(AsyncTask, FailurePropagatesToTheAwaiterWithItsTypeAndMessage) {
  EventLoop loop(EventLoop::Time::Fake);
  auto outer = []() -> Task<std::string> {
    try {
      // twice(-3) throws Error("negative: -3"), and name() on the base class gives "Error". The
      // caught text is therefore "Error: negative: -3", and the co_return below is never reached.
      co_await twice(-3);
    } catch (const Error& e) {
      co_return std::string(e.name()) + ": " + e.what();
    }
    co_return "no failure";
  };
  EXPECT_EQ(loop.runTask(outer()), "Error: negative: -3");
  // With no coroutine awaiting it, the failure comes out of runTask itself.
  EXPECT_THROW(loop.runTask(twice(-1)), Error);
}

TEST(AsyncTask, StartHandsTheOutcomeToItsCallbackOnce) {
  int calls = 0;
  std::exception_ptr failure;
  // twice(-2) fails without suspending, so the callback has already run once by the time start
  // returns, with no loop involved.
  start<int>(twice(-2), [&](Outcome<int> outcome) {
    ++calls;
    failure = outcome.error;
  });
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), Error);
}

TEST(AsyncEventLoop, FakeTimeFiresTimersInDueOrderWhenAdvanced) {
  // The fake clock starts at 1000 ms. The cleared 20 ms timer never fires, and advance(9) stops
  // one millisecond short of the two 10 ms timers.
  EventLoop loop(EventLoop::Time::Fake, 1000);
  std::vector<std::string> fired;
  loop.setTimeout(30, [&] { fired.push_back("c@" + std::to_string(loop.nowMs() - 1000)); });
  loop.setTimeout(10, [&] { fired.push_back("a"); });
  auto cancelled = loop.setTimeout(20, [&] { fired.push_back("never"); });
  loop.setTimeout(10, [&] { fired.push_back("b"); });
  loop.clearTimeout(cancelled);
  loop.advance(9);
  EXPECT_TRUE(fired.empty());
  // At 10 ms both timers fire, in the order they were set.
  loop.advance(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "b"}));
  loop.advance(100);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[2], "c@30.000000");
  // 1000 + 9 + 1 + 100 = 1110: advance moves the clock by the full amount even past the last due
  // timer.
  EXPECT_EQ(loop.nowMs(), 1110);
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(AsyncEventLoop, ZeroDelayTimerScheduledByATimerWaitsForTheNextPass) {
  EventLoop loop(EventLoop::Time::Fake);
  int runs = 0;
  // again captures itself by reference so that each run can set the next zero-delay timer.
  // runReady keeps making passes until none is ready, so all 1000 runs happen.
  std::function<void()> again = [&] {
    if (++runs < 1000) loop.setTimeout(0, again);
  };
  loop.setTimeout(0, again);
  loop.runReady();
  EXPECT_EQ(runs, 1000);
}

TEST(AsyncEventLoop, RunTaskRaisesWhenTheTaskCanNeverFinish) {
  EventLoop loop(EventLoop::Time::Fake);
  EventLoop other(EventLoop::Time::Fake);
  // Waits on a timer of another loop, which `loop` cannot run.
  auto waitElsewhere = [&]() -> Task<void> { co_await sleepFor(other, 10); };
  // Nothing in loop can ever finish the task, so runTask throws Error instead of waiting forever.
  EXPECT_THROW(loop.runTask(waitElsewhere()), Error);
  // The abandoned task can still finish without harm.
  other.run();
  EXPECT_EQ(other.pendingTimers(), 0u);
}

TEST(AsyncSleep, SleepsOnTheFakeClockInOrder) {
  EventLoop loop(EventLoop::Time::Fake, 1000);
  std::vector<std::string> log;
  std::vector<Task<std::string>> tasks;
  tasks.push_back(afterSleep(loop, 300, "slow", log));
  tasks.push_back(afterSleep(loop, 100, "fast", log));
  tasks.push_back(afterSleep(loop, 200, "mid", log));
  // All three sleeps run at once. Results come back in list order, while the log records them in
  // due order.
  std::vector<std::string> results = loop.runTask(whenAll<std::string>(std::move(tasks)));
  EXPECT_EQ(results, (std::vector<std::string>{"slow", "fast", "mid"}));
  EXPECT_EQ(log, (std::vector<std::string>{"fast@100", "mid@200", "slow@300"}));
  // 1000 plus the longest sleep (300 ms), not the 600 ms sum, shows the sleeps overlapped.
  EXPECT_EQ(loop.nowMs(), 1300);
}

TEST(AsyncSleep, RealClockSleepsAtLeastTheDelay) {
  EventLoop loop(EventLoop::Time::Real);
  double before = loop.nowMs();
  loop.runTask(sleepFor(loop, 30));
  EXPECT_GE(loop.nowMs() - before, 29);
}

TEST(AsyncCancellation, CancellingASleepRaisesAbortErrorFromTheLoop) {
  EventLoop loop(EventLoop::Time::Fake, 0);
  CancellationSource source;
  std::string result;
  // The 10,000 ms sleep is tied to the source's token, and the callback turns the outcome into
  // text.
  start<void>(sleepFor(loop, 10000, source.token()), [&](Outcome<void> outcome) {
    try {
      std::move(outcome).get();
      result = "finished";
    } catch (const Error& e) {
      result = std::string(e.name()) + ": " + e.what();
    }
  });
  loop.advance(50);
  // Cancelled at 50 ms, long before the sleep is due.
  source.cancel();
  EXPECT_EQ(result, "");  // resumed by the loop, not inside cancel()
  // The pass resumes the sleeper with AbortError and removes its 10,000 ms timer.
  loop.runReady();
  EXPECT_EQ(result, "AbortError: This operation was aborted");
  EXPECT_EQ(loop.pendingTimers(), 0u);
  source.cancel();  // a second cancel does nothing
  // The token is already cancelled, so a new sleep with it fails with AbortError.
  EXPECT_THROW(loop.runTask(sleepFor(loop, 5, source.token())), AbortError);
}

TEST(AsyncCancellation, RegistrationEndsWithItsScope) {
  CancellationSource source;
  int calls = 0;
  {
    // The registration is destroyed at the end of the block and its callback with it, so only the
    // kept +10 runs.
    auto registration = source.token().onCancel([&] { ++calls; });
  }
  auto kept = source.token().onCancel([&] { calls += 10; });
  source.cancel();
  EXPECT_EQ(calls, 10);
  EXPECT_TRUE(source.token().cancelled());
  // A default-constructed token never reports cancellation.
  EXPECT_FALSE(CancellationToken().cancelled());
}

TEST(AsyncWhenAll, WaitsForEveryTaskAndRaisesTheFirstFailureInOrder) {
  EventLoop loop(EventLoop::Time::Fake, 0);
  std::vector<std::string> log;
  auto slowFailure = [&](double ms, std::string label) -> Task<int> {
    co_await sleepFor(loop, ms);
    log.push_back(label);
    throw Error(label);
  };
  auto slowValue = [&](double ms) -> Task<int> {
    co_await sleepFor(loop, ms);
    log.push_back("value");
    co_return 1;
  };
  std::vector<Task<int>> tasks;
  // Due at 500, 300 and 100 ms. The two failures end first, but whenAll still waits for the value
  // at 500 ms. It then raises "second", the first failure in list order, not the earliest in time.
  tasks.push_back(slowValue(500));
  tasks.push_back(slowFailure(300, "second"));
  tasks.push_back(slowFailure(100, "third"));
  try {
    loop.runTask(whenAll<int>(std::move(tasks)));
    FAIL() << "whenAll did not raise";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "second");
  }
  // The log shows that all three tasks ran to the end despite the failures.
  EXPECT_EQ(log, (std::vector<std::string>{"third", "second", "value"}));
}

TEST(AsyncWhenAll, SettledGivesEveryOutcomeAndEmptyListsFinishAtOnce) {
  EventLoop loop(EventLoop::Time::Fake);
  std::vector<Task<int>> tasks;
  tasks.push_back(twice(1));
  tasks.push_back(twice(-1));
  tasks.push_back(twice(4));
  // twice finishes at once. whenAllSettled gathers 2, a failure and 8 without raising.
  auto outcomes = loop.runTask(whenAllSettled<int>(std::move(tasks)));
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(*outcomes[0].value, 2);
  EXPECT_FALSE(outcomes[1].ok());
  EXPECT_EQ(*outcomes[2].value, 8);
  // Empty lists finish without any wait. The void form returns nothing.
  EXPECT_TRUE(loop.runTask(whenAll<int>({})).empty());
  loop.runTask(whenAll<void>({}));
}
