// The task layer's awaits: a coroutine waiting on a task resumes when the
// task settles, and one waiting on a task that nothing is left to settle is
// destroyed with its locals instead of being kept for ever.
#include "platform/task.h"

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "tests/workspace/support.h"

namespace workspace_test {
namespace {

using platform::Done;
using platform::Promise;

// Awaits the promise's task without keeping a handle on it in the frame.
Task<Done> waitHolding(const std::optional<Promise<Done>>* promise, [[maybe_unused]] std::shared_ptr<int> local,
                       bool* resumed) {
  co_await (*promise)->future();
  *resumed = true;
}

TEST(TaskAwait, WaitsForASettlementAndIsDroppedWhenNoneCanCome) {
  for (bool settle : {true, false}) {
    auto local = std::make_shared<int>(0);
    std::weak_ptr<int> weak = local;
    bool resumed = false;
    std::optional<Promise<Done>> promise(std::in_place);
    Task<Done> waiting = waitHolding(&promise, std::move(local), &resumed);
    if (settle) promise->resolve({});
    promise.reset();
    drain();
    EXPECT_EQ(resumed, settle);
    EXPECT_EQ(waiting.settled(), settle);
    EXPECT_TRUE(weak.expired()) << "settled: " << settle;
  }
}

}  // namespace
}  // namespace workspace_test
