// The task layer's awaits: a coroutine waiting on a task resumes when the
// task settles, and one waiting on a task that nothing is left to settle is
// destroyed with its locals instead of being kept for ever; a blocking wait
// runs the loop until the task settles. A background job's escaping failure
// is logged, never raised on its pool thread.
#include "platform/task.h"

#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/future.h"
#include "platform/handover.h"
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

// A value that counts its copies; a move leaves its text empty.
struct Counted {
  std::string text;
  int* copies;
  Counted(std::string t, int* c) : text(std::move(t)), copies(c) {}
  Counted(const Counted& other) : text(other.text), copies(other.copies) { ++*copies; }
  Counted(Counted&& other) noexcept = default;
  Counted& operator=(const Counted& other) {
    text = other.text;
    copies = other.copies;
    ++*copies;
    return *this;
  }
  Counted& operator=(Counted&&) noexcept = default;
};

Task<Counted> passedOn(Task<Counted> inner) {
  Counted got = co_await std::move(inner);
  co_return got;
}

// Three steps that each await the one below and hand its value up.
Task<Counted> chain(Task<Counted> innermost) { return passedOn(passedOn(passedOn(std::move(innermost)))); }

// An awaited value that nothing else holds moves up a chain of awaits
// without a copy, settled before the await or after it; one that another
// handle or another awaiting step still holds is copied, and each of them
// reads it whole.
TEST(TaskAwait, AValueNothingElseHoldsIsMovedUpAChainAndAHeldOneCopied) {
  const std::string big(1 << 16, 'x');
  for (bool settledFirst : {true, false}) {
    int copies = 0;
    std::optional<Promise<Counted>> promise(std::in_place);
    Task<Counted> top = settledFirst ? chain(Task<Counted>::resolved(Counted(big, &copies))) : chain(promise->future());
    if (!settledFirst) promise->resolve(Counted(big, &copies));
    promise.reset();
    drain();
    ASSERT_TRUE(top.settled()) << settledFirst;
    EXPECT_EQ(top.result().value().text, big);
    EXPECT_EQ(copies, 0) << "settled first: " << settledFirst;
  }
  int copies = 0;
  Promise<Counted> promise;
  Task<Counted> kept = promise.future();
  Task<Counted> first = passedOn(kept), second = passedOn(kept);
  promise.resolve(Counted(big, &copies));
  drain();
  ASSERT_TRUE(first.settled() && second.settled());
  EXPECT_EQ(kept.result().value().text, big);
  EXPECT_EQ(first.result().value().text, big);
  EXPECT_EQ(second.result().value().text, big);
  EXPECT_EQ(copies, 2);
}

Task<Done> waitAfter(QObject* context, QFuture<int> future, [[maybe_unused]] std::shared_ptr<int> local,
                     bool* resumed) {
  co_await platform::after(context, std::move(future));
  *resumed = true;
}

// A wait under a context that goes before the future ends is not resumed,
// and its frame goes with its locals.
TEST(TaskAwait, AfterAContextResumesWhileItLivesAndIsDroppedWithIt) {
  for (bool keep : {true, false}) {
    auto local = std::make_shared<int>(0);
    std::weak_ptr<int> weak = local;
    bool resumed = false;
    QPromise<int> promise;
    promise.start();
    auto context = std::make_unique<QObject>();
    Task<Done> waiting = waitAfter(context.get(), promise.future(), std::move(local), &resumed);
    if (!keep) context.reset();
    promise.addResult(1);
    promise.finish();
    drain();
    EXPECT_EQ(resumed, keep);
    EXPECT_EQ(waiting.settled(), keep);
    EXPECT_TRUE(weak.expired()) << "context kept: " << keep;
  }
}

// A blocking wait runs the loop until a settlement posted from another
// thread arrives, returns after the callbacks given before it, gives the
// value or throws the failure, and gives up at its limit on a task that
// nothing settles.
TEST(TaskWait, RunsTheLoopUntilASettlementFromAnotherThread) {
  for (bool succeed : {true, false}) {
    Promise<std::string> promise;
    const Task<std::string> task = promise.future();
    bool earlierRan = false;
    task.then([&earlierRan](const platform::Result<std::string>&) { earlierRan = true; });
    const platform::LoopHandle owner = platform::LoopHandle::current();
    std::thread other([owner, promise, succeed]() mutable {
      owner.post([promise, succeed]() mutable {
        if (succeed) return promise.resolve("answer");
        promise.reject(platform::Failure::server(409, "refused"));
      });
    });
    const platform::Result<std::string> ended = task.wait();
    other.join();
    EXPECT_TRUE(earlierRan);
    ASSERT_EQ(ended.ok(), succeed);
    if (succeed) {
      EXPECT_EQ(ended.value(), "answer");
      EXPECT_EQ(task.get(), "answer");
    } else {
      EXPECT_EQ(ended.failure().status(), 409);
      EXPECT_THROW(task.get(), platform::Failure);
    }
  }
  Promise<int> never;
  const platform::Result<int> late = never.future().wait(20);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.failure().kind(), platform::Failure::Kind::State);
  EXPECT_FALSE(never.future().settled());
}

// A bounded wait ends at its bound although the loop has nothing to do
// until a far later timer: a wake that fires a little early does not leave
// the wait sleeping until then.
TEST(TaskWait, ABoundedWaitEndsAtItsBoundBeforeALaterTimer) {
  QTimer later;
  later.setSingleShot(true);
  later.start(20000);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(platform::runLoopUntil([] { return false; }, 50));
  EXPECT_TRUE(later.isActive()) << "a wait lasted until the later timer";
}

std::mutex loggedMutex;
std::vector<std::string> logged;

void keepCritical(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtCriticalMsg) return;
  std::lock_guard<std::mutex> lock(loggedMutex);
  logged.push_back(text.toStdString());
}

TEST(PooledJob, AFailureThatEscapesIsLoggedAndTheProgramGoesOn) {
  const QtMessageHandler previous = qInstallMessageHandler(keepCritical);
  platform::startPooled([] { throw std::runtime_error("boom"); });
  platform::startPooled([] { throw 42; });
  QThreadPool::globalInstance()->waitForDone();
  qInstallMessageHandler(previous);
  // Read under the lock the pool threads wrote under: the pool's own order
  // is invisible to ThreadSanitizer.
  std::vector<std::string> seen;
  {
    std::lock_guard<std::mutex> lock(loggedMutex);
    seen = logged;
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"A background job failed: Unknown failure",
                                            "A background job failed: boom"}));
}

}  // namespace
}  // namespace workspace_test
